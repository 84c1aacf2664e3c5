/*
 * Checks the palette conversion by giving it stored bytes whose origin can be recognised in the
 * output, then reading back where each entry landed and in which byte order. A parameterised test
 * covers the entry moves, one plain test fixes the channel order with literal bytes, and a round
 * trip through the test support's encoder compares a whole random palette. The last test covers
 * the partial-alpha check separately, on palettes it fills itself.
 */
#include "archive/palette.h"

#include <gtest/gtest.h>

#include <array>

#include "support/archive_builder.h"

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
    // The cast wraps entry 255 to alpha 0, so the alpha tags stay distinct across the 256 entries.
    stored[4 * e + 3] = static_cast<std::uint8_t>(e + 1);
  }
  return stored;
}

struct Move {
  std::size_t stored;
  std::size_t output;
};

class PaletteMoves : public ::testing::TestWithParam<Move> {};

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

// Within each group of 32, entries 8 to 15 trade places with 16 to 23 and the rest stay. The cases
// take the edges of these runs, then later groups: 40 is 32 + 8, so it lands at 32 + 16 = 48.
INSTANTIATE_TEST_SUITE_P(Cases, PaletteMoves,
                         ::testing::Values(Move{0, 0}, Move{7, 7}, Move{8, 16}, Move{15, 23}, Move{16, 8},
                                           Move{23, 15}, Move{24, 24}, Move{31, 31}, Move{40, 48}, Move{48, 40},
                                           Move{232, 240}, Move{255, 255}));

// Entry 0 keeps its place, so only the channel order can change these four bytes.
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

TEST(ConvertPalette, IsTheInverseOfTheStoredForm) {
  std::mt19937 rng(3);
  const testkit::TestImage image = testkit::RandomImage(rng, 1, 1, true);
  const testkit::Bytes stored = testkit::StoredPalette(image.palette);
  Palette palette{};
  // The fixed-extent span needs its length stated here, and stored must hold that many bytes.
  ConvertPalette(std::span<const std::uint8_t, kPaletteBytes>(stored.data(), kPaletteBytes), palette);
  EXPECT_EQ(palette, image.palette);
}

TEST(HasPartialAlpha, OnlyAlphaOneTo126Counts) {
  for (int alpha : {0, 1, 64, 126, 127, 128, 255}) {
    Palette palette{};
    // 0x80 lies outside 1 to 126, so entry 200 alone decides the result.
    for (std::size_t e = 0; e < kPaletteEntries; ++e) palette[4 * e + 3] = 0x80;
    palette[4 * 200 + 3] = static_cast<std::uint8_t>(alpha);
    EXPECT_EQ(HasPartialAlpha(palette), alpha >= 1 && alpha <= 126) << alpha;
  }
}

}  // namespace
}  // namespace pallimor
