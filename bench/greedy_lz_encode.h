#pragma once
// The greedy LZ encoder of earlier versions, the yardstick that the
// benchmark compares LzEncode's sizes and speed with.

#include <cstdint>
#include <span>

#include "archive/lz_codec.h"

namespace pallimor::bench {

LzEncoded GreedyLzEncode(std::span<const std::uint8_t> input, bool avoidMarker);

}  // namespace pallimor::bench
