// Matching colours to a manifest's palette: exact colours, fully
// transparent pixels whatever their colour, colours alone for an editor's
// BMP colour table, and the nearest entry of the same opacity class.

#include "pack/palette_match.h"

#include <gtest/gtest.h>

#include <array>

namespace pallimor::pack {
namespace {

class PaletteMatchTest : public ::testing::Test {
 protected:
  // Entry e: red e, green 0, blue 0, opaque; but entries 10 and 11 share a
  // colour, 20 and 21 are fully transparent (of different colours), 30 is
  // partly transparent.
  PaletteMatchTest() {
    for (std::size_t e = 0; e < kPaletteEntries; ++e) {
      palette[4 * e] = static_cast<std::uint8_t>(e);
      opacity[e] = 255;
    }
    palette[4 * 11] = 10;
    palette[4 * 21 + 1] = 77;
    opacity[20] = 0;
    opacity[21] = 0;
    opacity[30] = 100;
  }

  std::array<std::uint8_t, kPaletteBytes> palette{};
  std::array<std::uint8_t, kPaletteEntries> opacity{};
};

TEST_F(PaletteMatchTest, FindsEntriesByColourAndOpacity) {
  const PaletteMatcher matcher(palette, opacity);
  const struct {
    const char* what;
    std::uint32_t colour;
    int hint;
    int entry;
  } cases[] = {
      {"a colour", ColourKey(5, 0, 0, 255), kNoEntry, 5},
      {"a shared colour: the first", ColourKey(10, 0, 0, 255), kNoEntry, 10},
      {"a shared colour: the hint", ColourKey(10, 0, 0, 255), 11, 11},
      {"the hint of another colour is passed over", ColourKey(10, 0, 0, 255), 12, 10},
      {"another opacity is another colour", ColourKey(5, 0, 0, 254), kNoEntry, kNoEntry},
      {"transparent, of no entry's colour: the first transparent", ColourKey(0, 0, 0, 0), kNoEntry, 20},
      {"transparent, the colour of entry 21", ColourKey(21, 77, 0, 0), kNoEntry, 21},
      {"transparent, the hint transparent", ColourKey(1, 2, 3, 0), 21, 21},
      {"partly transparent", ColourKey(30, 0, 0, 100), kNoEntry, 30},
      {"a colour of no entry", ColourKey(1, 1, 1, 255), kNoEntry, kNoEntry},
  };
  for (const auto& c : cases) EXPECT_EQ(matcher.Find(c.colour, c.hint), c.entry) << c.what;
  EXPECT_EQ(matcher.FindColour(ColourKey(30, 0, 0, 0)), 30);
  EXPECT_EQ(matcher.FindExact(ColourKey(0, 0, 0, 0)), kNoEntry);
}

TEST_F(PaletteMatchTest, NearestLooksWithinTheOpacityClass) {
  const PaletteMatcher matcher(palette, opacity);
  EXPECT_EQ(matcher.Nearest(ColourKey(5, 1, 1, 255)), 5);
  // Red 20 and 21 are transparent: the nearest opaque entries are 19 and
  // 22, the first of equals wins.
  EXPECT_EQ(matcher.Nearest(ColourKey(20, 0, 0, 255)), 19);
  EXPECT_EQ(matcher.Nearest(ColourKey(200, 0, 0, 0)), 20);
  // The only partly transparent entry, however far.
  EXPECT_EQ(matcher.Nearest(ColourKey(250, 250, 250, 60)), 30);
}

}  // namespace
}  // namespace pallimor::pack
