// The path questions grpconv asks of the paths a person gives: what a path
// names, the folder above it, and the folders made for it, on POSIX as
// std::filesystem answered them before (it stands as the independent
// reader there), and on Windows with drive letters, both slashes, device
// names and Japanese names.

#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/system_error.h"
#include "support/scratch_folder.h"
#include "support/system.h"

namespace pallimor {
namespace {

using platform::PathType;
using testkit::ScratchFolder;

// grpconv's check of the output folder took the parent from
// std::filesystem; ParentOf gives the same on POSIX.
TEST(FileSystemTest, ParentOfIsTheFolderAboveTheLastName) {
  PALLIMOR_POSIX_ONLY("std::filesystem's reading of a POSIX path");
  for (const char* path : {"a/b/c", "a/b/", "a/b//", "a//b", "/a", "/a/", "/", "a", "", "//a", "./x", "../", "a/./"}) {
    EXPECT_EQ(platform::ParentOf(path), std::filesystem::path(path).parent_path().string()) << path;
  }
}

TEST(FileSystemTest, ParentOfKnowsDrivesAndBothSlashesOnWindows) {
  if (!testkit::kOnWindows) GTEST_SKIP() << "drive letters and backslashes separate only on Windows";
  const struct {
    const char* path;
    const char* parent;
  } cases[] = {
      {"C:\\a\\b", "C:\\a"}, {"C:\\a", "C:\\"}, {"C:\\", "C:\\"}, {"C:a", "C:"}, {"C:", "C:"},
      {"a/b\\c", "a/b"},     {"a\\b\\", "a\\b"}, {"a\\\\b", "a"},  {"\\a", "\\"}, {"a", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ParentOf(c.path), c.parent) << c.path;
}

TEST(FileSystemTest, FoldersAreMadeWhereMissingAndRefusedWhereAFileStands) {
  ScratchFolder folder;
  folder.AddFile("plain.txt");
  const std::string deep = folder / "\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x81\x8B\xE3\x81\xAA/x";  // 日本/かな/x
  EXPECT_EQ(platform::MakeFolders(deep), 0);
  EXPECT_EQ(platform::MakeFolders(deep), 0) << "standing already";
  PathType type = PathType::kOther;
  EXPECT_EQ(platform::StatusOf(deep.c_str(), type), 0);
  EXPECT_EQ(type, PathType::kFolder);
  EXPECT_EQ(platform::StatusOf((folder / "missing/below").c_str(), type), 0);
  EXPECT_EQ(type, PathType::kMissing);
  EXPECT_EQ(platform::StatusOf((folder / "plain.txt/below").c_str(), type), 0) << "a file where a folder belongs";
  EXPECT_EQ(type, PathType::kMissing);
  EXPECT_EQ(platform::StatusOf((folder / "plain.txt").c_str(), type), 0);
  EXPECT_EQ(type, PathType::kOther);

  EXPECT_EQ(platform::MakeFolders(folder / "plain.txt/sub"), platform::kNotFolder);
  EXPECT_EQ(platform::MakeFolder((folder / "plain.txt").c_str()), platform::kNotFolder);
  EXPECT_EQ(platform::MakeFolder((folder / "made").c_str()), 0);
  EXPECT_EQ(platform::MakeFolder((folder / "made").c_str()), 0) << "an existing folder is taken";
  EXPECT_EQ(platform::MakeFolder((folder / "none/made").c_str()), platform::kNoSuchFolder);
}

// A link to a folder is a folder for MakeFolders (a path a person gave),
// never for MakeFolder (nothing is written through it).
TEST(FileSystemTest, MakeFolderRefusesALinkThatMakeFoldersFollows) {
  PALLIMOR_POSIX_ONLY("symbolic links");
  ScratchFolder folder;
  folder.AddFolder("real");
  ASSERT_TRUE(testkit::MakeSymlink(folder / "real", folder / "link"));
  EXPECT_EQ(platform::MakeFolders(folder / "link/below"), 0);
  EXPECT_EQ(platform::MakeFolder((folder / "link").c_str()), platform::kNotFolder);
}

TEST(FileSystemTest, DeviceNamesAreNeverFoldersOnWindows) {
  if (!testkit::kOnWindows) GTEST_SKIP() << "device names name devices only on Windows";
  ScratchFolder folder;
  PathType type = PathType::kFolder;
  for (const std::string& device : {std::string("CON"), folder / "nul.txt", folder / "Com1"}) {
    EXPECT_EQ(platform::StatusOf(device.c_str(), type), 0) << device;
    EXPECT_EQ(type, PathType::kOther) << device;
  }
  EXPECT_EQ(platform::MakeFolder((folder / "AUX").c_str()), platform::kInvalidName);
  EXPECT_EQ(platform::MakeFolders(folder / "lpt1/sub"), platform::kNotFolder);
}

}  // namespace
}  // namespace pallimor
