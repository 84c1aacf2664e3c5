#pragma once
// The decompressed form of one chunk. Only a few fields are read: the width
// and height, the stored palette, and the pixel indices in 128-column strips.
// UntileStrips turns the strips into rows for reading; TileStrips lays rows
// out as strips for packing.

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

// The reverse: lays a row-major width x height image out in the strips of a
// record. Never reads outside `image` nor writes outside `strips`: when
// either is shorter than width * height bytes (or a dimension is negative)
// nothing is copied and the result is kStripsPastRecord.
std::optional<Problem> TileStrips(std::span<const std::uint8_t> image, int width, int height,
                                  std::span<std::uint8_t> strips);

}  // namespace pallimor
