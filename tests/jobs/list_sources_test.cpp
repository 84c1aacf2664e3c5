/*
 * Checks how dropped paths and searched folders become entries of a pending list, and how those
 * that do not fit are counted. Each test makes files in a scratch folder, hands paths to
 * AppendDropped or AppendFolder, and compares the returned tally with what the list then holds.
 * Entries are read by draining the list, which empties it, so checks on its raw bytes have to come
 * first.
 */
#include "jobs/list_sources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace pallimor {
namespace {

using testkit::ScratchFolder;

std::vector<std::string> Entries(PendingList& list) {
  std::vector<std::string> entries;
  while (const auto entry = list.TakeNext()) entries.emplace_back(*entry);
  return entries;
}

class ListSourcesTest : public ::testing::Test {
 protected:
  ScratchFolder root;
  std::unique_ptr<PendingList> list = PendingList::Create();
};

TEST_F(ListSourcesTest, DroppedFilesAndFoldersAreListedInTheOrderGiven) {
  const std::string first = root.AddFile("one.grp");
  root.AddFile("F/x.grp");
  root.AddFile("F/s/y.grp");
  root.AddFile("F/.cache/z.grp");
  const std::string other = root.AddFile("two.bmp");  // a dropped file is listed whatever its name

  const AppendTally tally = AppendDropped(std::vector<std::string>{first, root / "F", other}, *list);

  // x.grp comes ahead of s/y.grp: the folder's own file precedes that of its subfolder. z.grp
  // under .cache is absent, yet not counted as dropped.
  EXPECT_EQ(Entries(*list), (std::vector<std::string>{first, root / "F/x.grp", root / "F/s/y.grp", other}));
  EXPECT_EQ(tally.added, 4u);
  EXPECT_EQ(tally.dropped, 0u);
}

TEST_F(ListSourcesTest, APathThatCannotBeExaminedIsSearchedAsAFolderAndAddsNothing) {
  const std::string kept = root.AddFile("kept.grp");

  const AppendTally tally = AppendDropped(std::vector<std::string>{root / "missing.grp", kept}, *list);

  EXPECT_EQ(Entries(*list), std::vector<std::string>{kept});
  EXPECT_EQ(tally.dropped, 0u);
}

TEST_F(ListSourcesTest, DropsWhatDoesNotFitAndCountsIt) {
  // A dropped path over 258 bytes is refused, not cut.
  const std::string longPath = root.path() + "/" + std::string(258 - root.path().size(), 'l');
  ASSERT_EQ(longPath.size(), 259u);
  // A list with room for exactly one more short entry.
  const std::string big(259, 'b');
  while (list->Append(big) == std::nullopt) {
  }
  const std::size_t room = kPendingListSize - list->bytes().size();
  // With 204 entries of 259 bytes in the list, room is 207. Taking off the separator, the root
  // path and the slash makes the full path 206 bytes, which fills the block exactly.
  const std::string shortName(room - 1 - root.path().size() - 1, 's');
  const std::string fits = root.AddFile(shortName);
  root.AddFile("F/" + shortName + ".grp");

  const AppendTally tally = AppendDropped(std::vector<std::string>{longPath, fits, root / "F"}, *list);

  EXPECT_EQ(tally.added, 1u);
  EXPECT_EQ(tally.dropped, 2u);
  EXPECT_EQ(list->bytes().size(), kPendingListSize);
  EXPECT_EQ(list->bytes().back(), 0);
  EXPECT_EQ(Entries(*list).back(), fits);
}

TEST_F(ListSourcesTest, AppendFolderCountsArchivesWhosePathsAreTooLong) {
  root.AddFile("a.grp");
  // The full path comes to 260 bytes, one more than an entry may have.
  root.AddFile(std::string(259 - root.path().size() - 1 - 4 + 1, 'o') + ".grp");

  const AppendTally tally = AppendFolder(root.path(), *list);

  EXPECT_EQ(tally.added, 1u);
  EXPECT_EQ(tally.dropped, 1u);
  EXPECT_EQ(Entries(*list), std::vector<std::string>{root / "a.grp"});
}

}  // namespace
}  // namespace pallimor
