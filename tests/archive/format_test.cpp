// The format's shared facts: byte order, the progress word, and messages
// whose numbers come from the limits.

#include "archive/format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "archive/limits.h"
#include "archive/problem.h"
#include "archive/progress_word.h"

namespace pallimor {
namespace {

// The byte at the lowest address is the least significant: 0x12, 0x34 load as 0x3412. The marker
// is compared both as bytes and as a word, which keeps the two constants in step.
TEST(FormatTest, LoadsAndStoresLowByteFirst) {
  constexpr std::array<std::uint8_t, 4> bytes = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(LoadU16(bytes.data()), 0x3412u);
  EXPECT_EQ(LoadU24(bytes.data()), 0x563412u);
  EXPECT_EQ(LoadU32(bytes.data()), 0x78563412u);
  EXPECT_EQ(LoadU32(kMarker.data()), kMarkerWord);

  // The 0xEE bytes act as guards: a store that writes more than its own width changes a byte that
  // has to stay. The 24-bit store at index 1 fills indexes 1 to 3 and leaves index 4 alone.
  std::array<std::uint8_t, 5> out = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  StoreU32(out.data(), 0xA1B2C3D4u);
  EXPECT_EQ(out, (std::array<std::uint8_t, 5>{0xD4, 0xC3, 0xB2, 0xA1, 0xEE}));
  StoreU24(out.data() + 1, 0xFFFFFFu);
  EXPECT_EQ(out, (std::array<std::uint8_t, 5>{0xD4, 0xFF, 0xFF, 0xFF, 0xEE}));
  StoreU16(out.data() + 3, 0x0102u);  // only the low 16 bits are stored
  EXPECT_EQ(out, (std::array<std::uint8_t, 5>{0xD4, 0xFF, 0xFF, 0x02, 0x01}));
}

// The high 16 bits carry the image count and the low 16 bits the image number; low bits of 0xFFFF
// mean analysing.
TEST(FormatTest, ProgressWordCarriesCountAndNumber) {
  EXPECT_EQ(ProgressWord::Analysing().raw(), 0xFFFF'FFFFu);
  EXPECT_TRUE(ProgressWord::Analysing().IsAnalysing());
  EXPECT_TRUE(ProgressWord::FromRaw(0x0003'FFFFu).IsAnalysing());  // the low 16 bits alone decide

  // The largest count with its last number, 383 and 382, gives 0x017F017E. Numbers this small
  // never reach 0xFFFF, so an image's word cannot pass for the analysing one.
  const ProgressWord word = ProgressWord::Image(kMaxChunks, kMaxChunks - 1);
  EXPECT_EQ(word.raw(), (383u << 16) | 382u);
  EXPECT_FALSE(word.IsAnalysing());
  EXPECT_EQ(word.imageCount(), 383u);
  EXPECT_EQ(word.imageNumber(), 382u);
  EXPECT_EQ(ProgressWord::Image(3, 0).raw(), 0x30000u);
}

// The numbers in these texts come from the limits; the texts themselves are
// what grpconv has always printed.
TEST(FormatTest, MessagesTakeTheirNumbersFromTheLimits) {
  // The expected texts are written out in full, so changing a limit fails here until the text is
  // changed too. They also fix the form of the numbers, such as the comma in 602,112 and the
  // ending of 383rd.
  const struct {
    Problem problem;
    std::string_view text;
  } cases[] = {
      {Problem::kFileTooSmall, "not a GRP archive (under 64 bytes)"},
      {Problem::kTooManyChunks, "more than 383 images; the images after the 383rd are not converted"},
      {Problem::kChunkTooLong, "image skipped: its chunk is longer than 602,112 bytes"},
      {Problem::kRecordTooLong, "image skipped: it expands past the 720,896-byte record buffer"},
      {Problem::kCompositeTooLarge, "image skipped: its 24-bit form does not fit the 2,031,616-byte image buffer"},
      {Problem::kNameTooLong, "file cannot be written: the output path is longer than 255 bytes"},
      {Problem::kPackRecordTooLarge,
       "the image's record (1,152 bytes + width x height) is larger than the 720,896-byte record buffer"},
      {Problem::kPackOffsetsTooLarge, "the archive is too large: chunk offsets must fit 24 bits (16 MiB)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Describe(c.problem), c.text);
}

}  // namespace
}  // namespace pallimor
