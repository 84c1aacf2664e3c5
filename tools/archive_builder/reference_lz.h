#pragma once
// The LZ decoder written straight from the algorithm's steps, one byte at a
// time with every bound checked: the yardstick for the real decoder in the
// tests and the benchmark.

#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/format.h"

namespace pallimor::builder {

inline std::size_t ReferenceLzDecode(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  std::size_t i = 0;
  std::size_t j = 0;
  unsigned mask = 0;
  unsigned flags = 0;
  while (i < in.size()) {
    if (mask == 0) {
      flags = in[i++];
      mask = 0x80;
      if (i >= in.size()) break;
    }
    if (flags & mask) {
      if (j >= out.size()) break;
      out[j++] = in[i++];
    } else {
      if (i + 1 >= in.size()) break;
      const unsigned w = LoadU16(in.data() + i);
      i += 2;
      const std::size_t length = (w >> 10) + 2;
      const std::size_t distance = 1024 - (w & 0x3FF);
      for (std::size_t c = 0; c < length && j < out.size(); ++c, ++j) out[j] = j < distance ? 0 : out[j - distance];
    }
    mask >>= 1;
  }
  return j;
}

}  // namespace pallimor::builder
