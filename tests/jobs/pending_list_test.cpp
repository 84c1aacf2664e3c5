/*
 * Checks a PendingList, which packs waiting paths into one block of kPendingListSize bytes: each
 * entry is closed by a 0x7F byte, and a NUL follows the last one. Append adds at the end or
 * returns why it refused, while TakeNext hands out the entry at the cursor and moves the cursor
 * past its separator. Once nothing is left to take, TakeNext returns nullopt and the list is empty
 * again with its cursor at 0. Several tests compare the raw bytes too, so the layout is pinned
 * along with the results.
 */
#include "jobs/pending_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"

namespace pallimor {
namespace {

std::string ListBytes(const PendingList& list) { return testkit::Text(list.bytes()); }

class PendingListTest : public ::testing::Test {
 protected:
  std::unique_ptr<PendingList> list = PendingList::Create();
};

TEST_F(PendingListTest, StartsEmptyWithItsCursorAtZero) {
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->Empty());
  EXPECT_EQ(list->cursor(), 0u);
  EXPECT_EQ(ListBytes(*list), std::string(1, '\0'));
  EXPECT_EQ(list->TakeNext(), std::nullopt);
}

TEST_F(PendingListTest, EntriesAreEachFollowedBySeparatorAndTheListByNul) {
  ASSERT_EQ(list->Append("a.grp"), std::nullopt);
  ASSERT_EQ(list->Append("b c.grp"), std::nullopt);
  ASSERT_EQ(list->Append(""), std::nullopt);

  // The 16 bytes are 5 + 1, 7 + 1, 0 + 1 and the NUL. The length is passed because the constructor
  // would otherwise stop before that NUL, and the literal is split because \x7F would take the
  // following b as another hex digit.
  EXPECT_EQ(ListBytes(*list), std::string("a.grp\x7F" "b c.grp\x7F" "\x7F\0", 16));
  EXPECT_FALSE(list->Empty());
  EXPECT_EQ(list->cursor(), 0u);  // filling does not start a batch
}

TEST_F(PendingListTest, TakesEntriesInOrderAndEmptiesAtTheEnd) {
  list->Append("a.grp");
  list->Append("");
  list->Append("b.grp");

  EXPECT_EQ(list->TakeNext(), "a.grp");
  EXPECT_EQ(list->currentEntry(), "a.grp");
  // Five characters and a separator; the empty entry after it is a lone separator and moves the
  // cursor by just one.
  EXPECT_EQ(list->cursor(), 6u);
  EXPECT_EQ(list->TakeNext(), "");
  EXPECT_EQ(list->cursor(), 7u);
  // An entry appended during the batch is taken after the waiting ones.
  list->Append("late.grp");
  EXPECT_EQ(list->TakeNext(), "b.grp");
  EXPECT_EQ(list->TakeNext(), "late.grp");
  EXPECT_FALSE(list->Empty());  // taken entries stay until the end is reached

  EXPECT_EQ(list->TakeNext(), std::nullopt);
  EXPECT_TRUE(list->Empty());
  EXPECT_EQ(list->cursor(), 0u);
  EXPECT_EQ(ListBytes(*list), std::string(1, '\0'));
}

TEST_F(PendingListTest, ClearDropsTheRestOfABatch) {
  list->Append("a.grp");
  list->Append("b.grp");
  list->TakeNext();

  list->Clear();

  EXPECT_TRUE(list->Empty());
  EXPECT_EQ(list->cursor(), 0u);
  EXPECT_EQ(list->TakeNext(), std::nullopt);
  ASSERT_EQ(list->Append("c.grp"), std::nullopt);
  EXPECT_EQ(list->TakeNext(), "c.grp");
}

TEST_F(PendingListTest, RefusesPathsThatCannotBeEntries) {
  const struct {
    std::string path;
    std::optional<ListRefusal> refused;
  } cases[] = {
      {std::string(259, 'p'), std::nullopt},
      {std::string(260, 'p'), ListRefusal::kPathTooLong},
      {"a\x7F" "b.grp", ListRefusal::kPathNotListable},
      {std::string("a\0b.grp", 7), ListRefusal::kPathNotListable},
      {std::string(260, '\x7F'), ListRefusal::kPathTooLong},  // the length is looked at first
  };
  for (const auto& c : cases) {
    // Starts each case from an empty list, so that Empty() below tells whether this very path was
    // stored.
    list->Clear();
    EXPECT_EQ(list->Append(c.path), c.refused) << c.path.size() << " bytes";
    EXPECT_EQ(list->Empty(), c.refused.has_value());
    if (!c.refused) {
      EXPECT_EQ(list->TakeNext(), c.path);
    }
  }
}

TEST_F(PendingListTest, FillsTheBlockToItsLastByteAndNeverPastIt) {
  const std::string big(259, 'b');
  std::size_t accepted = 0;
  while (list->Append(big) == std::nullopt) ++accepted;
  ASSERT_EQ(accepted, 204u);  // 204 * 260 = 53,040 bytes

  // Its separator and the NUL would need 53,249 bytes.
  EXPECT_EQ(list->Append(std::string(207, 'x')), ListRefusal::kListFull);
  // 206 characters, a separator and the NUL take 208 bytes, and 53,040 + 208 = 53,248.
  EXPECT_EQ(list->Append(std::string(206, 'y')), std::nullopt);  // exactly 53,248
  // Even an empty path needs a byte for its separator.
  EXPECT_EQ(list->Append(""), ListRefusal::kListFull);

  const auto bytes = list->bytes();
  EXPECT_EQ(bytes.size(), kPendingListSize);
  EXPECT_EQ(bytes.back(), 0);
  std::vector<std::size_t> sizes;
  while (const auto entry = list->TakeNext()) sizes.push_back(entry->size());
  std::vector<std::size_t> expected(204, 259);
  expected.push_back(206);
  EXPECT_EQ(sizes, expected);
}

}  // namespace
}  // namespace pallimor
