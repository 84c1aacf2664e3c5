#pragma once
// The decompressed form of one chunk. Only a few fields are read: the width
// and height, the stored palette, and the pixel indices in 128-column strips.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "archive/format.h"
#include "archive/problem.h"

namespace pallimor {

// Rearranges width x height indices stored in vertical strips 128 columns
// wide (the last one narrower) into a row-major image, top row first. Never
// reads outside `strips` nor writes outside `image`: when either is shorter
// than width * height bytes (or a dimension is negative) nothing is copied
// and the result is kStripsPastRecord. Checked in every build.
std::optional<Problem> UntileStrips(std::span<const std::uint8_t> strips, int width, int height,
                                    std::span<std::uint8_t> image);

}  // namespace pallimor
