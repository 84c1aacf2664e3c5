#include "jobs/folder_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "support/scratch_folder.h"
#include "support/system.h"

namespace pallimor {
namespace {

using testkit::MakeSymlink;
using testkit::ScratchFolder;

struct Skipped {
  std::string path;
  ScanSkip why;
  int error;
  bool operator==(const Skipped&) const = default;
};

struct ScanResult {
  std::vector<std::string> paths;
  ScanReport report;
  std::vector<Skipped> skipped;  // as the search named them
};

ScanResult Scan(const std::string& folder, std::size_t maxPathBytes = SIZE_MAX) {
  ScanResult result;
  result.report = ScanFolder(
      folder,
      [&](std::string_view path) {
        result.paths.emplace_back(path);
        return true;
      },
      {.maxPathBytes = maxPathBytes, .skipped = [&](std::string_view path, ScanSkip why, int error) {
         result.skipped.push_back({std::string(path), why, error});
       }});
  return result;
}

TEST(ScanFolderTest, FolderArchivesComeBeforeSubFoldersDepthFirst) {
  ScratchFolder root;
  root.AddFile("F/x.grp");
  root.AddFile("F/s/y.grp");
  root.AddFile("F/s/t/z.grp");
  root.AddFile("F/u/w.grp");
  root.AddFile("F/v.grp");

  const ScanResult result = Scan(root / "F");

  const std::vector<std::string> expected = {root / "F/v.grp", root / "F/x.grp", root / "F/s/y.grp",
                                             root / "F/s/t/z.grp", root / "F/u/w.grp"};
  EXPECT_EQ(result.paths, expected);
  EXPECT_EQ(result.report.pathsTooLong, 0u);
  EXPECT_EQ(result.report.unreadableFolders, 0u);
}

TEST(ScanFolderTest, MatchesTheExtensionInAnyLetterCaseAndNothingElse) {
  ScratchFolder root;
  for (const char* name : {"a.grp", "b.GRP", "c.Grp", ".grp", "d.grp.bak", "egrp", "f.gr", "g.grpx", "h.bmp"}) {
    root.AddFile(name);
  }
  root.AddFolder("folder.grp");  // a folder is no archive, but is searched
  root.AddFile("folder.grp/inner.GrP");

  const ScanResult result = Scan(root.path());

  const std::vector<std::string> expected = {root / ".grp", root / "a.grp", root / "b.GRP", root / "c.Grp",
                                             root / "folder.grp/inner.GrP"};
  EXPECT_EQ(result.paths, expected);
}

TEST(ScanFolderTest, OrdersNamesByTheirBytes) {
  if (testkit::kOnWindows) GTEST_SKIP() << "names that differ only in letter case: Windows keeps one of them";
  ScratchFolder root;
  // Upper case before lower case, and bytes above 0x7F (a UTF-8 name) last.
  for (const char* name : {"b.grp", "\xE7\x94\xBB.grp", "B.grp", "_.grp", "a.grp", "A2.grp"}) root.AddFile(name);
  for (const char* folder : {"z", "Z", "m"}) root.AddFile(std::string(folder) + "/1.grp");

  const ScanResult result = Scan(root.path());

  const std::vector<std::string> expected = {root / "A2.grp",         root / "B.grp",   root / "_.grp",
                                             root / "a.grp",          root / "b.grp",   root / "\xE7\x94\xBB.grp",
                                             root / "Z/1.grp",        root / "m/1.grp", root / "z/1.grp"};
  EXPECT_EQ(result.paths, expected);
}

TEST(ScanFolderTest, NeverEntersFoldersWhoseNamesBeginWithAFullStop) {
  ScratchFolder root;
  root.AddFile(".cache/hidden.grp");
  root.AddFile("..also/hidden.grp");
  root.AddFile("seen/.x/hidden.grp");
  root.AddFile(".old.grp/named/like/an/archive.grp");  // a folder, hidden, though its name passes for an archive's
  root.AddFile("seen/found.grp");

  EXPECT_EQ(Scan(root.path()).paths, std::vector<std::string>{root / "seen/found.grp"});
}

TEST(ScanFolderTest, DoesNotFollowLinksToFoldersSoALoopEnds) {
  PALLIMOR_POSIX_ONLY("symbolic links that any user may make");
  ScratchFolder root;
  root.AddFile("a/one.grp");
  root.AddFile("target.grp");
  ASSERT_TRUE(MakeSymlink("..", root / "a/loop"));            // a/loop -> root
  ASSERT_TRUE(MakeSymlink(root.path(), root / "a/dir.grp"));  // link to a folder named like an archive
  ASSERT_TRUE(MakeSymlink("../target.grp", root / "a/link.grp"));     // link to a file: an archive
  ASSERT_TRUE(MakeSymlink("missing", root / "a/broken.grp"));

  const ScanResult result = Scan(root.path());

  // The broken link is listed: opening it later reports it as unreadable.
  const std::vector<std::string> expected = {root / "target.grp", root / "a/broken.grp", root / "a/link.grp",
                                             root / "a/one.grp"};
  EXPECT_EQ(result.paths, expected);
  EXPECT_EQ(result.report.unreadableFolders, 0u);
}

// A folder that is replaced by a link to somewhere outside the tree after
// it was listed, just before it is entered, is not followed: nothing from
// outside is found. Also when the link leads to a folder or to an archive.
TEST(ScanFolderTest, AFolderSwappedForALinkWhileSearchedIsNotFollowed) {
  PALLIMOR_POSIX_ONLY("symbolic links that any user may make");
  ScratchFolder root;
  root.AddFile("tree/a/inside.grp");
  root.AddFile("tree/b/later.grp");
  root.AddFile("tree/c/kept.grp");
  root.AddFile("outside/secret.grp");
  root.AddFile("outside/deeper/secret2.grp");
  std::vector<std::string> entered;

  ScanReport report;
  std::vector<std::string> paths;
  report = ScanFolder(
      root / "tree",
      [&](std::string_view path) {
        paths.emplace_back(path);
        return true;
      },
      {.entering = [&](std::string_view folder) {
        entered.emplace_back(folder);
        if (folder == root / "tree/b") {
          std::filesystem::remove_all(root / "tree/b");
          ASSERT_TRUE(MakeSymlink(root / "outside", root / "tree/b"));
        }
        if (folder == root / "tree/c") {
          std::filesystem::rename(root / "tree/c", root / "tree/c-moved");
          ASSERT_TRUE(MakeSymlink("../outside/secret.grp", root / "tree/c"));
        }
      }});

  EXPECT_EQ(paths, std::vector<std::string>{root / "tree/a/inside.grp"});
  EXPECT_EQ(entered, (std::vector<std::string>{root / "tree/a", root / "tree/b", root / "tree/c"}));
  EXPECT_EQ(report.unreadableFolders, 0u) << "a link in a folder's place is no folder to list";
}

// A folder whose parent is swapped for a link after it was entered: the
// search goes on in the folder it opened, never in the link's target.
TEST(ScanFolderTest, AParentSwappedForALinkKeepsTheSearchInTheTree) {
  PALLIMOR_POSIX_ONLY("symbolic links that any user may make");
  ScratchFolder root;
  root.AddFile("tree/p/q/inside.grp");
  root.AddFile("outside/q/secret.grp");
  std::vector<std::string> paths;

  ScanFolder(
      root / "tree",
      [&](std::string_view path) {
        paths.emplace_back(path);
        return true;
      },
      {.entering = [&](std::string_view folder) {
        if (folder != root / "tree/p/q") return;
        std::filesystem::rename(root / "tree/p", root / "tree/p-moved");
        ASSERT_TRUE(MakeSymlink(root / "outside", root / "tree/p"));
      }});

  // Found in the folder that was opened, under the path it had.
  EXPECT_EQ(paths, std::vector<std::string>{root / "tree/p/q/inside.grp"});
}

TEST(ScanFolderTest, ScansAFolderGivenThroughALink) {
  PALLIMOR_POSIX_ONLY("symbolic links that any user may make");
  ScratchFolder root;
  root.AddFile("real/x.grp");
  ASSERT_TRUE(MakeSymlink("real", root / "alias"));

  EXPECT_EQ(Scan(root / "alias").paths, std::vector<std::string>{root / "alias/x.grp"});
}

// The desktop program's limit: paths over it are skipped, each named. A
// search without a limit finds them all.
TEST(ScanFolderTest, SkipsNamesAndCountsPathsOverTheLimit) {
  ScratchFolder root;
  const std::string base = root.directory();
  ASSERT_LT(base.size(), 100u);
  // Exactly 259 bytes is kept; 260 is not.
  const std::string fits(259 - base.size() - 4, 'f');
  const std::string over(260 - base.size() - 4, 'o');
  root.AddFile(fits + ".grp");
  root.AddFile(over + ".grp");
  // A folder whose own path fits but whose archive does not, and a folder
  // whose path is over the limit.
  const std::string deep(250 - base.size(), 'd');
  root.AddFile(deep + "/long-name.grp");
  const std::string tooDeep(262 - base.size(), 'e');
  root.AddFile(tooDeep + "/a.grp");

  const ScanResult result = Scan(root.path(), 259);

  EXPECT_EQ(result.paths, std::vector<std::string>{base + fits + ".grp"});
  EXPECT_EQ(result.report.pathsTooLong, 3u);
  // Named as the listing meets them: in the system's order.
  std::vector<std::string> skipped;
  for (const Skipped& skip : result.skipped) {
    EXPECT_EQ(skip.why, ScanSkip::kPathTooLong);
    skipped.push_back(skip.path);
  }
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::string>{root / (deep + "/long-name.grp"), base + tooDeep, base + over + ".grp"}));

  const ScanResult unlimited = Scan(root.path());
  EXPECT_EQ(unlimited.paths.size(), 4u);
  EXPECT_TRUE(unlimited.skipped.empty());
}

TEST(ScanFolderTest, StopsWhenTheReceiverSaysSo) {
  ScratchFolder root;
  root.AddFile("a.grp");
  root.AddFile("b.grp");
  root.AddFile("sub/c.grp");
  std::vector<std::string> paths;

  ScanFolder(root.path(), [&](std::string_view path) {
    paths.emplace_back(path);
    return paths.size() < 2;
  });

  EXPECT_EQ(paths, (std::vector<std::string>{root / "a.grp", root / "b.grp"}));
}

TEST(ScanFolderTest, AMissingOrUnreadableFolderAddsNothing) {
  ScratchFolder root;
  root.AddFile("file.grp");
  root.AddFile("locked/inside.grp");
  root.AddFile("open/visible.grp");
  // Root reads the folder anyway; Windows has no such mode.
  const bool privileged = !testkit::SetMode(root / "locked", 0) || testkit::IsRoot();

  const ScanResult missing = Scan(root / "missing");
  const ScanResult aFile = Scan(root / "file.grp");
  const ScanResult partly = Scan(root.path());
  testkit::SetMode(root / "locked", 0700);

  EXPECT_TRUE(missing.paths.empty());
  EXPECT_EQ(missing.report.unreadableFolders, 1u);
  // Each folder named, with the system's reason.
  ASSERT_EQ(missing.skipped.size(), 1u);
  EXPECT_EQ(missing.skipped[0].path, root / "missing");
  EXPECT_EQ(missing.skipped[0].why, ScanSkip::kUnreadableFolder);
  EXPECT_TRUE(missing.skipped[0].error == platform::kNoSuchFile || missing.skipped[0].error == platform::kNoSuchFolder);
  EXPECT_TRUE(aFile.paths.empty());
  EXPECT_TRUE(Scan("").paths.empty());
  if (!privileged) {
    EXPECT_EQ(partly.paths, (std::vector<std::string>{root / "file.grp", root / "open/visible.grp"}));
    EXPECT_EQ(partly.report.unreadableFolders, 1u);
    ASSERT_EQ(partly.skipped.size(), 1u);
    EXPECT_EQ(partly.skipped[0].path, root / "locked");
    EXPECT_NE(partly.skipped[0].error, 0);
  }
}

// A folder is listed once, before its sub-folders are searched: each
// sub-folder is entered once, and an archive added to a folder already
// listed is not found.
TEST(ScanFolderTest, ListsEachFolderOnce) {
  ScratchFolder root;
  root.AddFile("F/a.grp");
  root.AddFile("F/s/b.grp");
  root.AddFile("F/s/t/c.grp");
  root.AddFile("F/u/d.grp");
  std::map<std::string, int> entered;
  std::vector<std::string> paths;
  ScanFolder(
      root / "F",
      [&](std::string_view path) {
        paths.emplace_back(path);
        return true;
      },
      {.entering = [&](std::string_view path) {
        ++entered[std::string(path)];
        if (path == root / "F/s/t") {
          root.AddFile("F/late.grp");
          root.AddFile("F/s/late.grp");
        }
      }});

  const std::vector<std::string> expected = {root / "F/a.grp", root / "F/s/b.grp", root / "F/s/t/c.grp",
                                             root / "F/u/d.grp"};
  EXPECT_EQ(paths, expected);
  const std::map<std::string, int> once = {{root / "F/s", 1}, {root / "F/s/t", 1}, {root / "F/u", 1}};
  EXPECT_EQ(entered, once);
}

TEST(ScanFolderTest, AFolderEndingInASeparatorGetsNoSecondOne) {
  ScratchFolder root;
  root.AddFile("x.grp");

  EXPECT_EQ(Scan(root.path() + "/").paths, std::vector<std::string>{root.path() + "/x.grp"});
}

}  // namespace
}  // namespace pallimor
