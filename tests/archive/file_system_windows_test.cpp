// Windows only: the path questions grpconv asks, with the forms of a
// Windows path (drive letters, backslashes, device names, Japanese names).

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "platform/system_error.h"
#include "support/scratch_folder.h"

namespace pallimor {
namespace {

using platform::PathType;
using testkit::ScratchFolder;

// A root and a bare drive are their own parents, so a loop that climbs must stop when the path no
// longer changes. "C:a" is relative to the drive's current folder and yields "C:", not "C:\". A
// doubled separator is dropped whole, a trailing one counts as ending the path, and a lone name
// has the empty parent.
TEST(WindowsFileSystemTest, ParentOfKnowsDrivesAndBothSlashes) {
  const struct {
    const char* path;
    const char* parent;
  } cases[] = {
      {"C:\\a\\b", "C:\\a"}, {"C:\\a", "C:\\"},   {"C:\\", "C:\\"},     {"C:a", "C:"},   {"C:", "C:"},
      {"a/b\\c", "a/b"},     {"a\\b\\", "a\\b"}, {"a\\\\b", "a"},       {"\\a", "\\"},   {"a", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ParentOf(c.path), c.parent) << c.path;
}

TEST(WindowsFileSystemTest, StatusAndFoldersMadeWhereMissing) {
  ScratchFolder folder;
  folder.AddFile("plain.txt");
  const std::string deep = folder.path() + "\\\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x81\x8B\xE3\x81\xAA\\x";  // 日本/かな\x
  EXPECT_EQ(platform::MakeFolders(deep), 0);
  EXPECT_EQ(platform::MakeFolders(deep), 0) << "standing already";
  // Starts as a value that the next check does not expect, so the folder type must really have
  // been written.
  PathType type = PathType::kOther;
  EXPECT_EQ(platform::StatusOf(deep.c_str(), type), 0);
  EXPECT_EQ(type, PathType::kFolder);
  // A missing path is an answer, not an error, even when its parent is missing too: the call
  // returns 0 and the type tells.
  EXPECT_EQ(platform::StatusOf((folder / "missing/below").c_str(), type), 0);
  EXPECT_EQ(type, PathType::kMissing);
  for (const std::string& device : {std::string("CON"), folder / "nul.txt"}) {
    EXPECT_EQ(platform::StatusOf(device.c_str(), type), 0) << device;
    EXPECT_EQ(type, PathType::kOther) << device << " is a device, never a folder";
  }
  // A plain file in the way is an error, whether it stands in the middle of the path or at its
  // end.
  EXPECT_EQ(platform::MakeFolders(folder / "plain.txt/sub"), platform::kNotFolder);
  EXPECT_EQ(platform::MakeFolder((folder / "plain.txt").c_str()), platform::kNotFolder);
  EXPECT_EQ(platform::MakeFolder((folder / "AUX").c_str()), platform::kInvalidName);
  EXPECT_EQ(platform::MakeFolder((folder / "made").c_str()), 0);
  EXPECT_EQ(platform::MakeFolder((folder / "made").c_str()), 0) << "an existing folder is taken";
}

}  // namespace
}  // namespace pallimor
