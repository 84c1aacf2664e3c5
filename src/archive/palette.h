#pragma once
// Stored palettes keep 256 R, G, B, A entries with entries 8-15 and 16-23 of
// every group of 32 exchanged. The program's Palette holds them in index
// order as B, G, R, A: the layout of a BMP colour table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/format.h"

namespace pallimor {

// 256 entries of blue, green, red, alpha. Alpha is an opacity from 0
// (transparent) to 127 (opaque); 128 and above count as 127.
using Palette = std::array<std::uint8_t, kPaletteBytes>;

// The stored entry that lands in palette entry `e`.
constexpr std::size_t StoredEntryFor(std::size_t e) {
  switch (e & 0x18) {
    case 0x08: return e + 8;
    case 0x10: return e - 8;
    default: return e;
  }
}

void ConvertPalette(std::span<const std::uint8_t, kPaletteBytes> stored, Palette& palette);

// True when some entry is partly transparent (alpha 1 to 126).
bool HasPartialAlpha(const Palette& palette);

}  // namespace pallimor
