// The folders of a --tree layout: made a name at a time below the output
// folder, never through a link, never climbing out of it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "cli/output_tree.h"
#include "support/scratch_folder.h"

namespace pallimor::cli {
namespace {

using testkit::ScratchFolder;

bool IsRealFolder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST(OutputTree, MakesMissingFoldersAndKeepsThoseThere) {
  ScratchFolder out;
  out.AddFile("a/kept.txt");
  const OutputTree tree(out.directory());
  ASSERT_EQ(tree.error(), 0);
  EXPECT_EQ(tree.MakeFolders("a/b/c/"), 0);
  EXPECT_EQ(tree.MakeFolders("a/b/c/"), 0) << "a second time finds them";
  EXPECT_TRUE(IsRealFolder(out / "a/b/c"));
  EXPECT_EQ(::access((out / "a/kept.txt").c_str(), F_OK), 0);
  EXPECT_EQ(tree.MakeFolders(""), 0);
}

struct RefusedCase {
  const char* label;
  const char* relative;
  int error;
};

// Nothing is made outside the output folder, and nothing is followed.
TEST(OutputTree, RefusesLinksFilesAndNamesThatClimb) {
  const RefusedCase cases[] = {
      {"link_to_a_folder", "link/x/", ELOOP},   {"dangling_link", "dangling/", ELOOP},
      {"link_deeper", "real/link/", ELOOP},     {"file_in_place", "file/x/", ENOTDIR},
      {"parent", "../escaped/", EINVAL},        {"parent_deeper", "real/../../escaped/", EINVAL},
      {"dot", "./x/", EINVAL},
  };
  ScratchFolder outside;
  ScratchFolder out;
  out.AddFile("file");
  out.AddFolder("real");
  ASSERT_EQ(::symlink(outside.path().c_str(), (out / "link").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "gone").c_str(), (out / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (out / "real/link").c_str()), 0);
  const OutputTree tree(out.directory());
  for (const RefusedCase& c : cases) {
    EXPECT_EQ(tree.MakeFolders(c.relative), c.error) << c.label;
  }
  EXPECT_TRUE(outside.Names().empty()) << "nothing made through a link";
  EXPECT_FALSE(IsRealFolder(out.path() + "/../escaped"));
  EXPECT_NE(DescribeFolderError(ELOOP).find("symbolic link"), std::string::npos);
}

TEST(OutputTree, AMissingOutputFolderIsReported) {
  ScratchFolder scratch;
  const OutputTree tree(scratch / "missing/");
  EXPECT_EQ(tree.error(), ENOENT);
  EXPECT_EQ(tree.MakeFolders("a/"), ENOENT);
}

}  // namespace
}  // namespace pallimor::cli
