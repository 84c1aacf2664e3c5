// The folders of a --tree layout: made a name at a time below the output
// folder, never through a link, never climbing out of it; and the files
// written into them, also when a folder is swapped for a link between its
// check and the file's writing.

#include "cli/output_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/problem_lines.h"
#include "output/bmp_writer.h"
#include "output_test_support.h"
#include "platform/system_error.h"
#include "support/pattern_image.h"
#include "support/scratch_folder.h"
#include "support/system.h"

namespace pallimor::cli {
namespace {

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::FileMap;
using testkit::FilesIn;
using testkit::IsRealFolder;
using testkit::ReadFile;
using testkit::ScratchFolder;
using testkit::WriteFile;

TEST(OutputTree, MakesMissingFoldersAndKeepsThoseThere) {
  ScratchFolder out;
  out.AddFile("a/kept.txt");
  const OutputTree tree(out.directory());
  ASSERT_EQ(tree.error(), 0);
  EXPECT_EQ(tree.MakeFolders("a/b/c/"), std::nullopt);
  EXPECT_EQ(tree.MakeFolders("a/b/c/"), std::nullopt) << "a second time finds them";
  EXPECT_TRUE(IsRealFolder(out / "a/b/c"));
  EXPECT_TRUE(fs::exists(testkit::FsPath(out / "a/kept.txt")));
  EXPECT_EQ(tree.MakeFolders(""), std::nullopt);
}

struct RefusedCase {
  const char* label;
  const char* relative;
  int error;
};

// Nothing is made outside the output folder, and nothing is followed.
TEST(OutputTree, RefusesLinksFilesAndNamesThatClimb) {
  PALLIMOR_POSIX_ONLY("symbolic links that any user may make");
  using platform::kInvalidName;
  using platform::kLinkInTheWay;
  const RefusedCase cases[] = {
      {"link_to_a_folder", "link/x/", kLinkInTheWay},   {"dangling_link", "dangling/", kLinkInTheWay},
      {"link_deeper", "real/link/", kLinkInTheWay},     {"file_in_place", "file/x/", platform::kNotFolder},
      {"parent", "../escaped/", kInvalidName},          {"parent_deeper", "real/../../escaped/", kInvalidName},
      {"dot", "./x/", kInvalidName},
  };
  ScratchFolder outside;
  ScratchFolder out;
  out.AddFile("file");
  out.AddFolder("real");
  ASSERT_TRUE(testkit::MakeSymlink(outside.path(), out / "link"));
  ASSERT_TRUE(testkit::MakeSymlink(outside / "gone", out / "dangling"));
  ASSERT_TRUE(testkit::MakeSymlink(outside.path(), out / "real/link"));
  const OutputTree tree(out.directory());
  for (const RefusedCase& c : cases) {
    EXPECT_EQ(tree.MakeFolders(c.relative), (Failure{Problem::kCannotMakeFolder, c.error})) << c.label;
  }
  EXPECT_TRUE(outside.Names().empty()) << "nothing made through a link";
  EXPECT_FALSE(IsRealFolder(out.path() + "/../escaped"));
  EXPECT_NE(DescribeFolderError(kLinkInTheWay).find("symbolic link"), std::string::npos);
}

TEST(OutputTree, AMissingOutputFolderIsReported) {
  ScratchFolder scratch;
  const OutputTree tree(scratch / "missing/");
  EXPECT_EQ(tree.error(), platform::kNoSuchFile);
  EXPECT_EQ(tree.MakeFolders("a/"), (Failure{Problem::kCannotMakeFolder, platform::kNoSuchFile}));
}

// The line grpconv prints for a problem, through a console on a file.
std::string LineFor(const ProblemReport& report, std::string_view archive) {
  std::FILE* err = std::tmpfile();
  EXPECT_NE(err, nullptr);
  if (err == nullptr) return {};
  {
    Console console(nullptr, err, false);
    ProblemLines lines(console);
    lines.Begin(archive);
    lines.Report(report);
  }
  std::string text(1024, '\0');
  std::rewind(err);
  text.resize(std::fread(text.data(), 1, text.size(), err));
  std::fclose(err);
  return text;
}

struct SwapCase {
  const char* label;
  const char* swapped;  // the folder, below the output folder, that becomes a link
  bool afterOpening;    // swapped once the writer has opened the file's folder, else before
};

// A folder of the tree, checked and made by OutputTree, is swapped for a
// link to a folder outside (which holds the same names, a file where the
// output goes and a stale temporary) while an archive's two files are
// written: before the writer opens their folder, each file is refused with
// a message; after it (the hook stands for the instant between the folder's
// opening and the first temporary's making), both files go into the folder
// that was opened, which is still inside the output folder. Either way
// nothing outside changes.
TEST(OutputTree, AFolderSwappedForALinkBeforeTheFileIsWrittenLeadsNothingOutside) {
  PALLIMOR_POSIX_ONLY("symbolic links that any user may make, and file modes");
  const SwapCase cases[] = {
      {"folder_before_opening", "a/b", false},
      {"parent_before_opening", "a", false},
      {"folder_after_opening", "a/b", true},
      {"parent_after_opening", "a", true},
  };
  const testkit::TestImage pattern = testkit::PatternImage(5, 3);
  testkit::ImageFixture fixture;
  const DecodedImage image = fixture.Load(pattern);
  // The file the writer makes where nothing is swapped, to compare with.
  ScratchFolder plain;
  auto plainWriter = BmpWriter::Create(plain.directory());
  ASSERT_TRUE(plainWriter->Write(image, "T", 0, OutputDepth::kIndexed).written);
  const Bytes expected = ReadFile(plain / "T00.BMP");
  const std::vector<std::string> names = {"T00.BMP", "T01.BMP"};
  constexpr const char* kStale = ".pallimor-abcdefghijkl.tmp";
  constexpr std::string_view kStaleInside = "a stale temporary inside";
  // One scratch folder for all cases: a folder removed meanwhile could lend
  // its inode to a later one, which the stale-temporary cleaning would then
  // take for a folder it has cleaned already.
  ScratchFolder scratch;

  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string out = scratch / c.label;
    const std::string outside = scratch / (std::string(c.label) + "-outside");
    fs::create_directories(outside + "/b");
    for (const std::string& folder : {outside, outside + "/b"}) {
      WriteFile(folder + "/T00.BMP", "outside");
      WriteFile(folder + "/" + kStale, "a stale temporary outside");
    }
    fs::create_directory(out);
    const OutputTree tree(out + "/");
    ASSERT_EQ(tree.MakeFolders("a/b/"), std::nullopt);
    WriteFile(out + "/a/b/T00.BMP", "old");
    WriteFile(out + "/a/b/" + kStale, kStaleInside);
    ASSERT_TRUE(testkit::SetMode(out + "/a/b/T00.BMP", 0640));
    const FileMap outsideBefore = FilesIn(outside);
    const FileMap outsideBBefore = FilesIn(outside + "/b");

    const std::string swapped = out + "/" + c.swapped;
    const std::string moved = swapped + "-moved";
    const auto swap = [&] {
      fs::rename(swapped, moved);
      ASSERT_TRUE(testkit::MakeSymlink(c.swapped == std::string("a") ? outside : outside + "/b", swapped));
    };
    auto writer = BmpWriter::Create(out + "/");
    ASSERT_FALSE(writer->SetSubfolder("a/b/"));
    std::vector<std::string> opened;
    writer->SetFolderOpenedHook([&](std::string_view path) {
      opened.emplace_back(path);
      if (c.afterOpening && opened.size() == 1) swap();
    });
    if (!c.afterOpening) swap();

    std::vector<WriteResult> results;
    std::vector<std::string> lines;  // taken at once: a report's path lives in the writer's name buffer
    for (int number = 0; number < 2; ++number) {
      results.push_back(writer->Write(image, "T", number, OutputDepth::kIndexed));
      if (results.back().problem) lines.push_back(LineFor(*results.back().problem, "games/a/b/T.GRP"));
    }

    EXPECT_EQ(FilesIn(outside), outsideBefore) << "nothing outside changes";
    EXPECT_EQ(FilesIn(outside + "/b"), outsideBBefore);
    // Where the folder that was checked went.
    const std::string real = c.swapped == std::string("a") ? moved + "/b" : moved;
    if (c.afterOpening) {
      EXPECT_EQ(opened, (std::vector<std::string>{out + "/a/b/T00.BMP", out + "/a/b/T01.BMP"}));
      for (std::size_t k = 0; k < names.size(); ++k) {
        EXPECT_TRUE(results[k].written) << names[k];
        // The same bytes whatever the number: the number is only in the name.
        EXPECT_EQ(ReadFile(real + "/" + names[k]), expected) << names[k] << " whole, in the folder that was opened";
      }
      EXPECT_EQ(testkit::ModeOf(real + "/T00.BMP"), 0640u) << "the replaced file's mode, taken from the same folder";
    } else {
      EXPECT_TRUE(opened.empty()) << "no folder opened through the link";
      EXPECT_EQ(lines.size(), names.size()) << "each file refused";
      for (std::size_t k = 0; k < std::min(lines.size(), names.size()); ++k) {
        EXPECT_FALSE(results[k].written) << names[k];
        EXPECT_EQ(results[k].problem->problem, Problem::kCannotWrite);
        EXPECT_EQ(results[k].problem->systemError, platform::kLinkInTheWay);
        EXPECT_EQ(lines[k],
                  "grpconv: " + out + "/a/b/" + names[k] + ": file cannot be written: a symbolic link stands where one "
                  "of its folders belongs, and links are never followed (image " + std::to_string(k) +
                  " of games/a/b/T.GRP)\n");
      }
      EXPECT_EQ(FilesIn(real), (FileMap{{"T00.BMP", Bytes({'o', 'l', 'd'})},
                                        {kStale, Bytes(kStaleInside.begin(), kStaleInside.end())}}))
          << "nothing made or removed in the folder that was checked";
    }
    // The stale temporary of the folder that was opened goes, and nothing
    // else: a refused file opened no folder to clean.
    EXPECT_EQ(testkit::HiddenNames(real),
              c.afterOpening ? std::vector<std::string>{} : std::vector<std::string>{kStale});
  }
}

}  // namespace
}  // namespace pallimor::cli
