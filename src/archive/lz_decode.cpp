#include <bit>
#include <cstring>

#include "archive/format.h"
#include "archive/lz_codec.h"

// One pass over the stream, writing straight into the output (references
// read the output itself: there is no window buffer). A group of eight
// tokens takes the fast path when nothing in it can cross a bound: at least
// 24 input bytes left (eight references and an 8-byte over-read), at least 1,024 bytes already written (so no reference
// can reach before the start), and room for eight longest references plus
// the 8-byte over-copy. Every other group is decoded token by token with
// each bound checked.

namespace pallimor {

namespace {

constexpr std::size_t kWindow = kLzWindow;
constexpr std::size_t kMaxLength = kLzMaxLength;
constexpr std::size_t kGroupInput = 24;                   // eight references, then an 8-byte over-read
constexpr std::size_t kGroupOutput = 8 * kMaxLength + 16;  // eight longest references, over-copy

struct Reference {
  std::size_t length;
  std::size_t distance;
};

inline Reference DecodeWord(const std::uint8_t* at) {
  const unsigned word = LoadU16(at);
  return {(word >> kLzLengthShift) + kLzMinLength, kWindow - (word & kLzDistanceMask)};
}

// Copies a reference whose source lies wholly inside the output. May write
// up to 15 bytes past the reference's end (the caller leaves room).
inline void CopyReference(std::uint8_t* out, std::size_t j, Reference ref) {
  std::uint8_t* dst = out + j;
  const std::uint8_t* src = dst - ref.distance;
  // Each step reads only bytes already final: the distance is at least the
  // step.
  if (ref.distance >= 16) {
    for (std::size_t c = 0; c < ref.length; c += 16) std::memcpy(dst + c, src + c, 16);
  } else if (ref.distance >= 8) {
    for (std::size_t c = 0; c < ref.length; c += 8) std::memcpy(dst + c, src + c, 8);
  } else if (ref.distance == 1) {
    std::memset(dst, *src, ref.length);
  } else {
    for (std::size_t c = 0; c < ref.length; ++c) dst[c] = src[c];
  }
}

}  // namespace

LzResult LzDecode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
  const std::uint8_t* in = input.data();
  const std::size_t inputLength = input.size();
  std::uint8_t* out = output.data();
  const std::size_t capacity = output.size();

  LzResult result;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < inputLength) {
    const unsigned flags = in[i++];
    if (i == inputLength) {  // a flag byte with no token behind it
      result.status = LzStatus::kTruncated;
      break;
    }

    if (inputLength - i >= kGroupInput && j >= kWindow && capacity - j >= kGroupOutput) {
      if (flags == 0xFF) {
        std::memcpy(out + j, in + i, 8);
        i += 8;
        j += 8;
        // Literal groups tend to come in runs (data that does not compress).
        while (inputLength - i > kGroupInput && capacity - j >= kGroupOutput && in[i] == 0xFF) {
          std::memcpy(out + j, in + i + 1, 8);
          i += 9;
          j += 8;
        }
        continue;
      }
      // Runs of literals are copied eight bytes at a time; the bytes
      // copied past a run are overwritten by the tokens that follow.
      unsigned t = 0;
      while (t < 8) {
        const auto run = static_cast<unsigned>(std::countl_one(static_cast<std::uint8_t>(flags << t)));
        if (run != 0) {
          std::memcpy(out + j, in + i, 8);
          i += run;
          j += run;
          t += run;
          if (t == 8) break;
        }
        const Reference ref = DecodeWord(in + i);
        i += 2;
        CopyReference(out, j, ref);
        j += ref.length;
        ++t;
      }
      continue;
    }

    for (unsigned mask = 0x80; mask != 0 && i < inputLength; mask >>= 1) {
      if (flags & mask) {
        if (j == capacity) {
          result.status = LzStatus::kOutputFull;
          result.written = j;
          return result;
        }
        out[j++] = in[i++];
        continue;
      }
      if (inputLength - i < 2) {  // a reference cut short: dropped
        result.status = LzStatus::kTruncated;
        result.written = j;
        return result;
      }
      const Reference ref = DecodeWord(in + i);
      i += 2;
      for (std::size_t c = 0; c < ref.length; ++c, ++j) {
        if (j == capacity) {
          result.status = LzStatus::kOutputFull;
          result.written = j;
          return result;
        }
        if (j < ref.distance) {  // before the output's first byte: zeros
          out[j] = 0;
          result.reachedBeforeStart = true;
        } else {
          out[j] = out[j - ref.distance];
        }
      }
    }
  }
  result.written = j;
  return result;
}

}  // namespace pallimor
