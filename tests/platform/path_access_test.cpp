/*
 * Makes one scratch folder with plain, oddly named and very deep paths, then compares PathExists
 * and MayWriteInFolder with the expected pair for each.
 */
#include "platform/path_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/scratch_folder.h"

namespace pallimor::platform {
namespace {

struct AccessCase {
  const char* what;
  std::string path;
  bool exists;
  bool writable;
};

TEST(PathAccessTest, TellsFoldersThatTakeFilesFromEverythingElse) {
  const testkit::ScratchFolder scratch;
  // Past 260 characters: Windows takes it in the "\\?\" form only.
  std::string deep = "deep";
  while (deep.size() < 300) deep += "/a-folder-name-of-some-length";
  // The loop above adds 29 characters at a time to the first 4, so it stops after 11 rounds at
  // 323. Building the table also creates the entries on disk, so it must stand before the loops.
  const AccessCase cases[] = {
      {"a folder", scratch.AddFolder("plain"), true, true},
      {"a folder, with its separator", scratch.AddFolder("ended") + "/", true, true},
      {"a folder with a Japanese name", scratch.AddFolder("画像フォルダ"), true, true},
      {"a folder deeper than 260 characters", scratch.AddFolder(deep), true, true},
      {"a file", scratch.AddFile("file.GRP"), true, false},
      {"nothing", scratch / "gone", false, false},
      {"below nothing", scratch / "gone/below", false, false},
  };
  for (const AccessCase& c : cases) {
    EXPECT_EQ(PathExists(c.path.c_str()), c.exists) << c.what;
    EXPECT_EQ(MayWriteInFolder(c.path.c_str()), c.writable) << c.what;
  }
  // Nothing of the check is left in the folders it was asked about.
  for (const AccessCase& c : cases) {
    // A probe file that stayed behind under a name starting with a dot would show up here.
    if (c.writable) {
      EXPECT_EQ(testkit::HiddenNames(c.path), std::vector<std::string>()) << c.what;
    }
  }
}

}  // namespace
}  // namespace pallimor::platform
