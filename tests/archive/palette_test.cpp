/*
 * Checks ConvertPalette, which turns a stored palette into the output one by moving entries and
 * swapping the first and third bytes of each colour, and HasPartialAlpha, which looks at the alpha
 * bytes of the result. Most conversion tests feed it a palette whose bytes name their own entry,
 * so a wrong move and a wrong byte order both show up as mismatches. Another compares the result
 * with the tables of the plain archive maker.
 */
#include "archive/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "support/plain_archive.h"

namespace pallimor {
namespace {

// Each stored entry e gets the bytes (e, e ^ 0x55, e ^ 0xAA, alpha e + 1) so
// that an entry's destination and its byte order can both be read back.
std::array<std::uint8_t, kPaletteBytes> TaggedStoredPalette() {
  std::array<std::uint8_t, kPaletteBytes> stored{};
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    stored[4 * e + 0] = static_cast<std::uint8_t>(e);
    stored[4 * e + 1] = static_cast<std::uint8_t>(e ^ 0x55);
    stored[4 * e + 2] = static_cast<std::uint8_t>(e ^ 0xAA);
    // Wraps to 0 for entry 255. Within an entry the four tags always differ, so no swap of
    // channels can go unnoticed.
    stored[4 * e + 3] = static_cast<std::uint8_t>(e + 1);
  }
  return stored;
}

struct Move {
  std::size_t stored;
  std::size_t output;
};

class PaletteMoves : public ::testing::TestWithParam<Move> {};

// For Move{8, 16} the output bytes 64 to 67 must be 0xA2, 0x5D, 8 and 9, the tags of stored entry
// 8 with first and third exchanged.
TEST_P(PaletteMoves, StoredEntryLandsInItsOutputEntry) {
  const auto stored = TaggedStoredPalette();
  Palette palette{};
  ConvertPalette(stored, palette);
  const std::size_t s = GetParam().stored;
  const std::size_t e = GetParam().output;
  EXPECT_EQ(palette[4 * e + 0], static_cast<std::uint8_t>(s ^ 0xAA)) << "blue from the stored third byte";
  EXPECT_EQ(palette[4 * e + 1], static_cast<std::uint8_t>(s ^ 0x55));
  EXPECT_EQ(palette[4 * e + 2], static_cast<std::uint8_t>(s)) << "red from the stored first byte";
  EXPECT_EQ(palette[4 * e + 3], static_cast<std::uint8_t>(s + 1)) << "alpha unchanged";
}

// The pairs sit at the edges of the eight-entry runs: stored 8 to 15 trade places with 16 to 23,
// and 40 with 48, while 0, 7, 24 and 31 stay. Move{232, 240} is 40 to 48 again, 192 entries on.
INSTANTIATE_TEST_SUITE_P(Cases, PaletteMoves,
                         ::testing::Values(Move{0, 0}, Move{7, 7}, Move{8, 16}, Move{15, 23}, Move{16, 8},
                                           Move{23, 15}, Move{24, 24}, Move{31, 31}, Move{40, 48}, Move{48, 40},
                                           Move{232, 240}, Move{255, 255}));

// Entry 0 keeps its place, so this shows the channel order apart from any move.
TEST(ConvertPalette, ReordersChannelsAndKeepsAlpha) {
  std::array<std::uint8_t, kPaletteBytes> stored{};
  stored[0] = 0x11;
  stored[1] = 0x22;
  stored[2] = 0x33;
  stored[3] = 0x80;
  Palette palette{};
  ConvertPalette(stored, palette);
  EXPECT_EQ((std::array<std::uint8_t, 4>{palette[0], palette[1], palette[2], palette[3]}),
            (std::array<std::uint8_t, 4>{0x33, 0x22, 0x11, 0x80}));
}

// Which stored entry lands in each entry of the first 64, written out; the
// same every 64 entries.
constexpr std::array<std::uint8_t, 64> kStoredEntryOf = {
    0,  1,  2,  3,  4,  5,  6,  7,  16, 17, 18, 19, 20, 21, 22, 23,  //
    8,  9,  10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31,  //
    32, 33, 34, 35, 36, 37, 38, 39, 48, 49, 50, 51, 52, 53, 54, 55,  //
    40, 41, 42, 43, 44, 45, 46, 47, 56, 57, 58, 59, 60, 61, 62, 63,
};

TEST(ConvertPalette, EveryEntryComesFromItsStoredEntry) {
  const auto stored = TaggedStoredPalette();
  Palette palette{};
  ConvertPalette(stored, palette);
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    // For e = 80 this is 64 + kStoredEntryOf[16] = 72.
    const std::size_t s = e / 64 * 64 + kStoredEntryOf[e % 64];
    const std::array<std::uint8_t, 4> expected = {static_cast<std::uint8_t>(s ^ 0xAA), static_cast<std::uint8_t>(s ^ 0x55),
                                                  static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s + 1)};
    EXPECT_EQ((std::array<std::uint8_t, 4>{palette[4 * e], palette[4 * e + 1], palette[4 * e + 2], palette[4 * e + 3]}),
              expected)
        << "entry " << e;
  }
}

// The stored form written by the plain archive maker, read back: each
// colour at its index, blue first.
TEST(ConvertPalette, ReadsThePlainMakersStoredPalette) {
  plain::Colours colours{};
  for (std::size_t e = 0; e < colours.size(); ++e) {
    // The product wraps modulo 256, and the alphas run from 0 to 129, so values above 127 must
    // also pass through unchanged.
    colours[e] = {static_cast<std::uint8_t>(e), static_cast<std::uint8_t>(255 - e), static_cast<std::uint8_t>(e * 7),
                  static_cast<std::uint8_t>(e % 130)};
  }
  const plain::Bytes stored = plain::StoredPalette(colours);
  Palette palette{};
  // The span's length is fixed by its type, so stored must hold at least kPaletteBytes bytes.
  ConvertPalette(std::span<const std::uint8_t, kPaletteBytes>(stored.data(), kPaletteBytes), palette);
  const plain::Bytes expected = plain::ColourTable(colours);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), palette.begin()));
}

TEST(HasPartialAlpha, OnlyAlphaOneTo126Counts) {
  for (int alpha : {0, 1, 64, 126, 127, 128, 255}) {
    Palette palette{};
    // 0x80 does not count as partial, which leaves entry 200 alone to decide the answer.
    for (std::size_t e = 0; e < kPaletteEntries; ++e) palette[4 * e + 3] = 0x80;
    palette[4 * 200 + 3] = static_cast<std::uint8_t>(alpha);
    EXPECT_EQ(HasPartialAlpha(palette), alpha >= 1 && alpha <= 126) << alpha;
  }
}

}  // namespace
}  // namespace pallimor
