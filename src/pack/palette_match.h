#pragma once
// Matching the colours of an edited image to the manifest's palette, which
// keeps its entries and their order (games may rely on index positions).
// A colour is red, green, blue and the opacity unpacking gave the entry in
// the PNG file, packed as r | g << 8 | b << 16 | opacity << 24.
//
// A pixel of opacity 0 matches any fully transparent entry whatever its
// colour (editors often save such pixels as rgba(0, 0, 0, 0)). Nearest(),
// for --remap, looks among the entries of the same opacity class (fully
// transparent, opaque, partly transparent) by squared distance of colour
// (and of opacity within the partial class); the first entry wins a tie.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/format.h"

namespace pallimor::pack {

inline constexpr int kNoEntry = -1;

class PaletteMatcher {
 public:
  // `palette`: index order, red, green, blue, stored alpha; `opacity`: the
  // opacity of each entry in the unpacked PNG file.
  PaletteMatcher(std::span<const std::uint8_t, kPaletteBytes> palette,
                 const std::array<std::uint8_t, kPaletteEntries>& opacity);

  // The entry of `colour`: `hint` when it has that colour (or both are fully
  // transparent), else the first entry that has it; kNoEntry when none does.
  int Find(std::uint32_t colour, int hint = kNoEntry) const;
  // The first entry of exactly `colour`, transparent or not; kNoEntry when
  // none has it.
  int FindExact(std::uint32_t colour) const;
  // The same as Find() by red, green and blue alone, for a colour table whose
  // opacities are unknown (a BMP file an editor wrote).
  int FindColour(std::uint32_t colour, int hint = kNoEntry) const;
  // The nearest entry of `colour`'s opacity class (of any, when the palette
  // has none of that class).
  int Nearest(std::uint32_t colour) const;

  std::uint32_t ColourOf(std::size_t entry) const { return colours_[entry]; }

 private:
  std::array<std::uint32_t, kPaletteEntries> colours_{};
  // Colours sorted, each with its entry; ties keep index order.
  std::array<std::uint64_t, kPaletteEntries> sorted_{};
  std::array<std::uint64_t, kPaletteEntries> sortedRgb_{};
  int firstTransparent_ = kNoEntry;
};

// Packs red, green, blue and opacity bytes as a colour.
constexpr std::uint32_t ColourKey(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t opacity) {
  return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16 |
         static_cast<std::uint32_t>(opacity) << 24;
}

}  // namespace pallimor::pack
