#pragma once
// The ways LzDecode takes a group of tokens, for the tests and the fuzz
// target that hold each against the byte-at-a-time decoder: where the
// processor has AVX, it works out a group's tokens side by side in vector
// lanes; elsewhere it steps through them one by one. Stepping, it builds the
// pattern of a reference under 16 bytes back with pshufb where the processor
// has it (SSSE3), and in 64-bit words elsewhere.

#include <cstdint>
#include <span>

#include "archive/lz_codec.h"

namespace pallimor {

// LzDecode as on a processor without pshufb.
LzResult LzDecodeWithoutShuffle(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

// True when LzDecode shuffles on this processor.
bool LzDecodeShuffles();

// LzDecode as on a processor without AVX: every group stepped through.
LzResult LzDecodeWithoutVectors(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

// True when LzDecode works out groups in vector lanes on this processor.
bool LzDecodeUsesVectors();

}  // namespace pallimor
