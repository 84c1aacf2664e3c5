#pragma once
// The decompressed form of one chunk. Only a few fields are read: the width
// and height, the stored palette, and the pixel indices in 128-column strips.

#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/format.h"

namespace pallimor {

// Rearranges width x height indices stored in vertical strips 128 columns
// wide (the last one narrower) into a row-major image, top row first. The
// caller guarantees that `strips` holds width * height bytes and `image`
// has room for them.
void UntileStrips(std::span<const std::uint8_t> strips, int width, int height, std::span<std::uint8_t> image);

}  // namespace pallimor
