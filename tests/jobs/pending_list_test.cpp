#include "jobs/pending_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pallimor {
namespace {

std::string ListBytes(const PendingList& list) {
  const auto bytes = list.bytes();
  return std::string(bytes.begin(), bytes.end());
}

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
  ASSERT_TRUE(list->Append("a.grp"));
  ASSERT_TRUE(list->Append("b c.grp"));
  ASSERT_TRUE(list->Append(""));

  EXPECT_EQ(ListBytes(*list), std::string("a.grp\x7F" "b c.grp\x7F" "\x7F") + '\0');
  EXPECT_FALSE(list->Empty());
  EXPECT_EQ(list->cursor(), 0u);  // filling does not start a batch
}

TEST_F(PendingListTest, TakesEntriesInOrderAndEmptiesAtTheEnd) {
  list->Append("a.grp");
  list->Append("");
  list->Append("b.grp");

  EXPECT_EQ(list->TakeNext(), "a.grp");
  EXPECT_EQ(list->currentEntry(), "a.grp");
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
  ASSERT_TRUE(list->Append("c.grp"));
  EXPECT_EQ(list->TakeNext(), "c.grp");
}

TEST_F(PendingListTest, RefusesPathsThatCannotBeEntries) {
  const struct {
    std::string path;
    bool accepted;
  } cases[] = {
      {std::string(259, 'p'), true},
      {std::string(260, 'p'), false},
      {"a\x7F" "b.grp", false},
      {std::string("a\0b.grp", 7), false},
  };
  for (const auto& c : cases) {
    list->Clear();
    EXPECT_EQ(list->Append(c.path), c.accepted) << c.path.size() << " bytes";
    EXPECT_EQ(list->Empty(), !c.accepted);
    if (c.accepted) {
      EXPECT_EQ(list->TakeNext(), c.path);
    }
  }
}

TEST_F(PendingListTest, FillsTheBlockToItsLastByteAndNeverPastIt) {
  const std::string big(259, 'b');
  std::size_t accepted = 0;
  while (list->Append(big)) ++accepted;
  ASSERT_EQ(accepted, 204u);  // 204 * 260 = 53,040 bytes

  EXPECT_FALSE(list->Append(std::string(207, 'x')));  // its separator and the NUL need 53,249
  EXPECT_TRUE(list->Append(std::string(206, 'y')));   // exactly 53,248
  EXPECT_FALSE(list->Append(""));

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
