/*
 * Reorders a stored palette's entries while swapping red with blue, and tests a converted palette
 * for partly transparent entries.
 */
#include "archive/palette.h"

namespace pallimor {

void ConvertPalette(std::span<const std::uint8_t, kPaletteBytes> stored, Palette& palette) {
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    const std::uint8_t* from = stored.data() + 4 * StoredEntryFor(e);
    std::uint8_t* to = palette.data() + 4 * e;
    to[0] = from[2];  // blue
    to[1] = from[1];  // green
    to[2] = from[0];  // red
    to[3] = from[3];  // alpha
  }
}

bool HasPartialAlpha(const Palette& palette) {
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    const std::uint8_t alpha = palette[4 * e + 3];
    // Neither 0 nor 127 counts, nor 128 and above, which are opaque too.
    if (alpha >= 1 && alpha <= 126) return true;
  }
  return false;
}

}  // namespace pallimor
