#pragma once
// The two ways LzDecode builds the pattern of a reference under 16 bytes
// back, for the tests and the fuzz target that hold each against the
// byte-at-a-time decoder: LzDecode shuffles where the processor has pshufb
// (SSSE3), and builds it in 64-bit words elsewhere.

#include <cstdint>
#include <span>

#include "archive/lz_codec.h"

namespace pallimor {

// LzDecode as on a processor without pshufb.
LzResult LzDecodeWithoutShuffle(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

// True when LzDecode shuffles on this processor.
bool LzDecodeShuffles();

}  // namespace pallimor
