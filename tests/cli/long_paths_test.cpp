// grpconv below long folder paths of Japanese names (three bytes a
// character in UTF-8), on Linux and under Wine: archives below a folder path
// of more than 480 bytes, written into an output folder path of more than
// 450 bytes, every name under 255 bytes. Conversion, --tree PNG files,
// unpack and pack: nothing skipped, and every file as a run in short paths
// writes it.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/files.h"
#include "support/scratch_folder.h"
#include "support/system.h"
#include "support/tool_run.h"

namespace pallimor {
namespace {

using testkit::Bytes;
using testkit::FileMap;
using testkit::RunGrpconv;
using testkit::ScratchFolder;
using testkit::ToolRun;

// 57 characters, 171 bytes: a name well under the 255-byte limit.
const std::string kLongName =
    "長い名前のフォルダ長い名前のフォルダ長い名前のフォルダ長い名前のフォルダ長い名前のフォルダ長い名前のフォルダ画像"
    "集";

// The path as the test's own file calls take it: on Windows in the long
// form, which takes paths of any length.
std::string ForFiles(const std::string& path) {
  if (!testkit::kOnWindows) return path;
  std::string wide = "\\\\?\\" + path;
  for (char& c : wide) c = c == '/' ? '\\' : c;
  return wide;
}

// `relative` deepened by long names until `base` + "/" + it is at least
// `bytes` long.
std::string DeepBelow(const std::string& base, std::size_t bytes) {
  std::string relative = "深い";
  while (base.size() + 1 + relative.size() < bytes) relative += "/" + kLongName;
  return relative;
}

class LongPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(23);
    scene_ = testkit::BuildTableArchive(
        std::vector<testkit::TestImage>{testkit::RandomImage(rng, 40, 30), testkit::RandomImage(rng, 17, 9, true)});
    face_ = testkit::BuildConcatenatedArchive(std::vector<testkit::TestImage>{testkit::RandomImage(rng, 64, 8, true)});
    archives_ = in_ / DeepBelow(in_.path(), 480);
    Put(archives_, "場面.grp", scene_);
    out_ = scratch_ / DeepBelow(scratch_.path(), 450);
    ASSERT_GE(archives_.size(), 480u);
    ASSERT_GE(out_.size(), 450u);
    // The same archives in short paths, for the files a run should write.
    testkit::WriteFile(short_ / "場面.grp", scene_);
    short_.AddFolder("下の階");
    testkit::WriteFile(short_ / "下の階/顔.GRP", face_);
  }

  std::string Put(const std::string& folder, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(testkit::FsPath(ForFiles(folder)));
    const std::string path = folder + "/" + name;
    testkit::WriteFile(ForFiles(path), bytes);
    return path;
  }

  void PutFace() { Put(archives_ + "/下の階", "顔.GRP", face_); }

  // What a run with `options` writes for the short copies, by path below
  // its output folder.
  FileMap Expected(const std::vector<std::string>& options, const std::vector<std::string>& subfolders) {
    const std::string folder = scratch_ / ("expected-" + std::to_string(expected_++));
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", folder, short_.path()});
    const ToolRun run = RunGrpconv(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return Files(folder, subfolders);
  }

  // The files of `folder` and of its `subfolders`, by relative path.
  static FileMap Files(const std::string& folder, const std::vector<std::string>& subfolders) {
    FileMap files;
    for (const std::string& sub : subfolders) {
      for (auto& [name, bytes] : testkit::FilesIn(ForFiles(sub.empty() ? folder : folder + "/" + sub))) {
        files[sub.empty() ? name : sub + "/" + name] = std::move(bytes);
      }
    }
    return files;
  }

  ScratchFolder in_;
  ScratchFolder scratch_;
  ScratchFolder short_;
  Bytes scene_;
  Bytes face_;
  std::string archives_;  // the folder of the archives, 480 bytes and more
  std::string out_;       // an output folder of 450 bytes and more
  int expected_ = 0;
};

TEST_F(LongPaths, ConversionSearchesAndWritesEveryArchive) {
  PutFace();
  const ToolRun run = RunGrpconv({"-q", "-o", out_, in_.path()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const FileMap expected = Expected({"-q"}, {""});
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_EQ(Files(out_, {""}), expected);
}

TEST_F(LongPaths, TreeOfPngFilesKeepsTheLongFolders) {
  PutFace();
  const ToolRun run = RunGrpconv({"-q", "--tree", "-f", "png", "-o", out_, in_.path()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string below = archives_.substr(in_.path().size() + 1);
  const FileMap expected = Expected({"-q", "--tree", "-f", "png"}, {"", "下の階"});
  ASSERT_EQ(expected.size(), 3u);
  // Each file read by its path: MinGW's folder listing cuts paths past 260
  // characters, which these are on Windows.
  for (const auto& [name, bytes] : expected) {
    EXPECT_EQ(testkit::ReadFile(ForFiles(out_ + "/" + below + "/" + name)), bytes) << name;
  }
  // And so removed, a name at a time from the deepest up, before the scratch
  // folder's removal lists them.
  std::error_code ignored;
  for (const auto& entry : expected)
    std::filesystem::remove(testkit::FsPath(ForFiles(out_ + "/" + below + "/" + entry.first)), ignored);
  std::filesystem::remove(testkit::FsPath(ForFiles(out_ + "/" + below + "/下の階")), ignored);
  for (std::string folder = out_ + "/" + below; folder.size() > out_.size(); folder.resize(folder.rfind('/'))) {
    std::filesystem::remove(testkit::FsPath(ForFiles(folder)), ignored);
  }
}

// Unpacked into the long output folder and packed back from it: the same
// archive, byte for byte.
TEST_F(LongPaths, UnpackAndPackRoundTrip) {
  const std::string archive = archives_ + "/場面.grp";
  const ToolRun unpack = RunGrpconv({"unpack", "-o", out_, archive});
  ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
  EXPECT_EQ(unpack.err, "");
  const FileMap unpacked = testkit::FilesIn(ForFiles(out_ + "/場面"));
  EXPECT_EQ(unpacked.size(), 3u) << "two PNG files and archive.json";
  EXPECT_EQ(unpacked.count("場面00.PNG"), 1u);

  const std::string packed = out_ + "/再び.GRP";
  const ToolRun pack = RunGrpconv({"pack", "-o", packed, out_ + "/場面"});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  EXPECT_EQ(testkit::ReadFile(ForFiles(packed)), scene_);
}

}  // namespace
}  // namespace pallimor
