#pragma once
// The composite of an image over a background colour, for the suites that
// compare whole images: the rule itself is pinned by worked examples
// (RenderTest.CompositesTheWorkedExamples), this helper only applies it to
// every pixel.

#include <cstdint>

#include "support/archive_builder.h"

namespace pallimor::testkit {

// Blue, green, red of every pixel of `image`, in order: each channel
// (a x colour + (127 - a) x background) / 127, truncated, a being the
// entry's alpha (128 and above count as 127).
Bytes CompositedBgr(const TestImage& image, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

}  // namespace pallimor::testkit
