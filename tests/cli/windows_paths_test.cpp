// Windows only: grpconv.exe given paths as Windows users write them. Drive
// letters with either slash, "\\?\", paths relative to the current folder
// or to the current drive's root (a leading slash is a path, never an
// option), Japanese names for the archive, its folder and the output
// folder, a path longer than 260 characters, wildcards, which grpconv.exe
// expands itself, and device names such as CON.GRP, which are neither
// archives nor places to write.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "archive/problem.h"
#include "platform/system_error.h"
#include "support/archive_builder.h"
#include "support/files.h"
#include "support/scratch_folder.h"
#include "support/tool_run.h"

namespace pallimor {
namespace {

using testkit::Bytes;
using testkit::FileMap;
using testkit::FilesIn;
using testkit::RunGrpconv;
using testkit::ScratchFolder;
using testkit::ToolRun;

std::string Backslashed(std::string path) {
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
}

std::string Slashed(std::string path) {
  for (char& c : path) c = c == '\\' ? '/' : c;
  return path;
}

class WindowsPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(15);
    archive_ = testkit::BuildTableArchive(
        std::vector<testkit::TestImage>{testkit::RandomImage(rng, 33, 7), testkit::RandomImage(rng, 130, 4, true)});
    testkit::WriteFile(in_ / "face01.grp", archive_);
    // What a plain run writes, to compare every other with.
    const ToolRun run = RunGrpconv({"-q", "-o", scratch_ / "plain", in_ / "face01.grp"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expected_ = FilesIn(scratch_ / "plain");
    ASSERT_EQ(expected_.size(), 2u);
  }

  Bytes archive_;
  ScratchFolder in_;
  ScratchFolder scratch_;
  FileMap expected_;
};

TEST_F(WindowsPathsTest, EveryFormOfAPathNamesTheSameFiles) {
  const std::string archive = in_ / "face01.grp";  // "C:\...\Temp\pallimor-test-x/face01.grp"
  ASSERT_EQ(archive[1], ':') << "a path with a drive letter";
  const std::string root = archive.substr(2);  // "\...\face01.grp": from the current drive's root
  const struct {
    const char* label;
    std::string archive;
    std::string output;
  } cases[] = {
      {"backslashes", Backslashed(archive), Backslashed(scratch_ / "a")},
      {"slashes", Slashed(archive), Slashed(scratch_ / "b")},
      {"long form", "\\\\?\\" + Backslashed(archive), "\\\\?\\" + Backslashed(scratch_ / "c")},
      {"relative", "face01.grp", "..\\" + testkit::Utf8(testkit::FsPath(scratch_.path()).filename()) + "\\d"},
      {"from the drive's root, backslash", Backslashed(root), Backslashed(scratch_ / "e")},
      {"from the drive's root, slash", Slashed(root), Slashed(scratch_ / "f")},
      // The drive's current folder: the colon ends the folder part of the
      // name, so the base name is still FACE01.
      {"drive and relative", archive.substr(0, 2) + "face01.grp", Backslashed(scratch_ / "g")},
  };
  for (const auto& c : cases) {
    // The current folder is on the scratch folders' drive.
    const ToolRun run = RunGrpconv({"-q", "-o", c.output, c.archive}, {.workingFolder = in_.path()});
    EXPECT_EQ(run.exitCode, 0) << c.label << ": " << run.err;
  }
  for (const char* output : {"a", "b", "c", "d", "e", "f", "g"}) {
    EXPECT_EQ(FilesIn(scratch_ / output), expected_) << output;
  }
}

// Kanji, kana and full-width letters in the archive's name, its folder and
// the output folder: the files are named from the name's UTF-8 bytes (only
// a to z upper-cased), and messages show the names as they are.
TEST_F(WindowsPathsTest, JapaneseNamesForTheArchiveItsFolderAndTheOutputFolder) {
  const std::string archive = in_ / "資料フォルダ/画像ファイルＡＢＣ_abc.grp";
  in_.AddFolder("資料フォルダ");
  testkit::WriteFile(archive, archive_);
  const std::string twice = in_ / "資料フォルダ/ひらがな/画像ファイルＡＢＣ_ABC.GRP";
  in_.AddFolder("資料フォルダ/ひらがな");
  testkit::WriteFile(twice, archive_);
  const std::string out = scratch_ / "出力フォルダ";

  const ToolRun run = RunGrpconv({"-q", "-j", "1", "-o", out, in_ / "資料フォルダ"});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "grpconv: warning: " + twice + " replaces the files of " + archive +
                         " (both write 画像ファイルＡＢＣ_ABCnn.BMP)\n");
  const FileMap written = FilesIn(out);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written.at("画像ファイルＡＢＣ_ABC00.BMP"), expected_.at("FACE0100.BMP"));
  EXPECT_EQ(written.at("画像ファイルＡＢＣ_ABC01.BMP"), expected_.at("FACE0101.BMP"));

  const ToolRun info = RunGrpconv({"info", archive});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(info.out.substr(0, info.out.find('\n')), archive + ": table layout, 2 image(s)");
}

// An archive named by a path of more than 260 characters is read through
// the long form, and a folder search finds it.
TEST_F(WindowsPathsTest, AnArchivePastTwoHundredAndSixtyCharacters) {
  std::string relative = "長い道";
  while ((in_ / relative).size() <= 300) relative += "/long-folder-name-" + std::string(30, 'x');
  in_.AddFolder(relative);
  const std::string deep = in_ / (relative + "/face01.grp");
  testkit::WriteFile(deep, archive_);
  ASSERT_GT(deep.size(), 260u);

  const ToolRun run = RunGrpconv({"-q", "-o", scratch_ / "deep", deep});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(FilesIn(scratch_ / "deep"), expected_);

  const ToolRun search = RunGrpconv({"-q", "-o", scratch_ / "searched", in_ / "長い道"});
  EXPECT_EQ(search.exitCode, 0) << search.err;
  EXPECT_EQ(search.err, "");
  EXPECT_EQ(FilesIn(scratch_ / "searched"), expected_);
}

// The first line info prints of each archive begins with its path as
// grpconv was given it: those paths, in order.
std::vector<std::string> ArchivesInfoNamed(const std::string& out) {
  std::vector<std::string> paths;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = std::min(out.find('\n', at), out.size());
    const std::string line = out.substr(at, end - at);
    const std::size_t layout = line.find(": table layout");
    if (layout != std::string::npos) paths.push_back(line.substr(0, layout));
    at = end + 1;
  }
  return paths;
}

// Neither cmd.exe nor PowerShell expands "*.GRP": grpconv.exe does, in an
// argument's last name, in the byte order of the names, keeping the folder
// part as it was written; a pattern that matches nothing is reported by the
// name given.
TEST_F(WindowsPathsTest, WildcardsInTheLastNameStandForTheNamesTheyMatch) {
  for (const char* name : {"face02.GRP", "画像.grp", "face01.grpbak", "notes.txt", ".face03.grp"}) {
    testkit::WriteFile(in_ / name, archive_);
  }
  // Byte order puts "B" before "_" before "a"; a listing of Windows or
  // Wine gives another ("a" "B" "_" on NTFS).
  in_.AddFolder("order");
  for (const char* name : {"a.grp", "_.grp", "B.grp", "ab.grp"}) testkit::WriteFile(in_ / (std::string("order/") + name), archive_);
  const std::string folder = Backslashed(in_.path());
  const std::string drive = folder.substr(0, 2);  // "C:"
  const struct {
    const char* label;
    std::string pattern;
    std::vector<std::string> archives;
  } cases[] = {
      {"a folder and *", folder + "\\*.grp",
       {folder + "\\face01.grp", folder + "\\face02.GRP", folder + "\\画像.grp"}},
      {"forward slashes and ?", Slashed(folder) + "/FACE0?.GRP",
       {Slashed(folder) + "/face01.grp", Slashed(folder) + "/face02.GRP"}},
      {"the current folder", "*.GRP", {"face01.grp", "face02.GRP", "画像.grp"}},
      {"the drive's current folder", drive + "??.grp", {drive + "画像.grp"}},
      {"a name beginning with a full stop", ".*.grp", {".face03.grp"}},
      {"byte order", "order\\?.grp", {"order\\B.grp", "order\\_.grp", "order\\a.grp"}},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunGrpconv({"info", c.pattern}, {.workingFolder = in_.path()});
    EXPECT_EQ(run.exitCode, 0) << c.label << ": " << run.err;
    EXPECT_EQ(ArchivesInfoNamed(run.out), c.archives) << c.label;
  }

  const ToolRun converted = RunGrpconv({"-q", "-o", scratch_ / "two", folder + "\\face0?.grp"});
  EXPECT_EQ(converted.exitCode, 0) << converted.err;
  EXPECT_EQ(FilesIn(scratch_ / "two").size(), 4u) << "FACE01 and FACE02, two images each";

  const std::string nothing = folder + "\\*.png";
  const ToolRun unmatched = RunGrpconv({"-q", "-o", scratch_ / "none", nothing});
  EXPECT_EQ(unmatched.exitCode, 1);
  EXPECT_NE(unmatched.err.find(nothing + ": cannot be read"), std::string::npos) << unmatched.err;
}

// CON.GRP names the console in any folder: as a source it is no archive
// (nothing is read from the console), as an output it is refused as no
// regular file before anything is made, and a device is no output folder.
TEST_F(WindowsPathsTest, DeviceNamesAreNeitherArchivesNorPlacesToWrite) {
  const std::string notRegular = SystemReason(platform::kNotRegularFile);
  for (const char* name : {"CON.GRP", "nul", "aux.grp", "COM1.GRP"}) {
    const ToolRun run = RunGrpconv({"-q", "-o", scratch_ / "out", in_ / name});
    EXPECT_EQ(run.exitCode, 1) << name;
    EXPECT_EQ(run.err, "grpconv: " + in_ / name + ": cannot be read: " + notRegular + "\n") << name;
  }
  EXPECT_TRUE(FilesIn(scratch_ / "out").empty());

  const ToolRun device = RunGrpconv({"-q", "-o", "NUL", in_ / "face01.grp"});
  EXPECT_EQ(device.exitCode, 2) << device.err;
  EXPECT_NE(device.err.find("not a folder: NUL"), std::string::npos) << device.err;

  const ToolRun unpack = RunGrpconv({"unpack", "-o", scratch_ / "unpacked", in_ / "face01.grp"});
  ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
  for (const char* name : {"CON.GRP", "prn.grp", "LPT1.GRP"}) {
    const std::string output = scratch_.AddFolder("packed") + "/" + name;
    const ToolRun pack = RunGrpconv({"pack", "-o", output, scratch_ / "unpacked/FACE01"});
    EXPECT_EQ(pack.exitCode, 1) << name;
    EXPECT_EQ(pack.err, "grpconv: " + output + ": not a regular file: archives are written only as regular files"
                            "; no archive written\n")
        << name;
  }
  EXPECT_TRUE(FilesIn(scratch_ / "packed").empty()) << "nothing made, not even a temporary";
}

}  // namespace
}  // namespace pallimor
