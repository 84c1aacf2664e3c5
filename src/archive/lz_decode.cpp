#include <bit>
#include <cstring>

#include "archive/format.h"
#include "archive/lz_codec.h"

// One pass over the stream, writing straight into the output (references
// read the output itself: there is no window buffer). A group of eight
// tokens takes the fast path when nothing in it can cross a bound: enough
// input left for the group and an 8-byte over-read, at least 1,024 bytes
// already written (so no reference can reach before the start), and room for
// eight longest references plus the over-copy. Once there, groups follow
// one another with only those two bounds compared. Every other group, near
// either end, is decoded token by token with each bound checked.
//
// In the fast path, copies are of fixed size and may write past a token's
// end: the tokens that follow overwrite those bytes. A run of literals is one
// 8-byte copy; short references (at most 8 bytes, at least 8 back) one
// 8-byte copy, most others (at most 32 bytes, at least 16 back) two 16-byte
// copies, longer ones at least 64 back five; the rest fill (1 back), copy a
// repeating pattern (under 16 back) or loop over 16-byte steps.
//
// The code is built for the baseline x86-64 too, which has no lzcnt or
// popcnt instruction: bit counts are taken of values known not to be zero
// (one bsr, no test) and a group's references are counted by shifting.

namespace pallimor {

namespace {

constexpr std::size_t kWindow = kLzWindow;
constexpr std::size_t kOverCopy = 80 - kLzMinLength;  // bytes a copy may write past a token's end
constexpr std::size_t kGroupInput = 16 + 8;  // after the flag byte: eight references, an 8-byte over-read
constexpr std::size_t kGroupOutput = 8 * kLzMaxLength + kOverCopy;
// Reference words of the common case: length at most 32 and distance at
// least 16.
constexpr unsigned kShortWordLimit = (32 - kLzMinLength + 1) << kLzLengthShift;
// Reference words of length at most 8 and distance at least 8.
constexpr unsigned kTinyWordLimit = (8 - kLzMinLength + 1) << kLzLengthShift;
constexpr unsigned kTinyNearField = kLzDistanceMask - 7;
constexpr unsigned kNearField = kLzDistanceMask - 15;  // fields above this are under 16 bytes back
constexpr unsigned kFarField = kLzDistanceMask - 63;   // fields up to this are at least 64 bytes back

inline std::uint64_t LoadU64(const std::uint8_t* at) {
  std::uint64_t v;
  std::memcpy(&v, at, 8);
  return v;
}

inline void StoreU64(std::uint8_t* at, std::uint64_t v) { std::memcpy(at, &v, 8); }

// For distances 1 to 8: (word & mask) * repeat holds the first `distance`
// bytes over and over (little-endian), and `step` is the largest multiple of
// the distance up to 8.
struct Pattern8 {
  std::uint64_t mask;
  std::uint64_t repeat;
  std::size_t step;
};
constexpr Pattern8 kPattern8[9] = {
    {0, 0, 8},
    {0xFF, 0x0101'0101'0101'0101, 8},
    {0xFFFF, 0x0001'0001'0001'0001, 8},
    {0xFF'FFFF, 0x0001'0000'0100'0001, 6},
    {0xFFFF'FFFF, 0x0000'0001'0000'0001, 8},
    {0xFF'FFFF'FFFF, 0x0000'0100'0000'0001, 5},
    {0xFFFF'FFFF'FFFF, 0x0001'0000'0000'0001, 6},
    {0xFF'FFFF'FFFF'FFFF, 0x0100'0000'0000'0001, 7},
    {0xFFFF'FFFF'FFFF'FFFF, 1, 8},
};

// A reference of any distance and length whose source lies wholly inside
// the output. May write up to 15 bytes past the reference's end.
inline void CopyReference(std::uint8_t* dst, std::size_t distance, std::size_t length) {
  const std::uint8_t* src = dst - distance;
  if (distance >= 16) {
    // Each 16-byte step reads only bytes already final.
    for (std::size_t c = 0; c < length; c += 16) std::memcpy(dst + c, src + c, 16);
  } else if (distance == 1) {
    std::memset(dst, *src, length);
  } else if (distance <= 8) {
    // The first `distance` bytes repeated through a word, stored at every
    // multiple of the distance: no store has to wait for the one before.
    const Pattern8& p = kPattern8[distance];
    const std::uint64_t word = (LoadU64(src) & p.mask) * p.repeat;
    for (std::size_t c = 0; c < length; c += p.step) StoreU64(dst + c, word);
  } else {
    // 9 to 15 back: the first `distance` bytes as a 16-byte pattern (its
    // high half continues with the low half's first bytes), stored every
    // `distance` bytes.
    const std::uint64_t low = LoadU64(src);
    const unsigned rest = static_cast<unsigned>(distance - 8);
    const std::uint64_t high = (LoadU64(src + 8) & ((std::uint64_t{1} << (8 * rest)) - 1)) | (low << (8 * rest));
    for (std::size_t c = 0; c < length; c += distance) {
      StoreU64(dst + c, low);
      StoreU64(dst + c + 8, high);
    }
  }
}

// Decodes one reference inside the fast path's bounds. Always inlined: as a
// call, it costs a tenth of the speed where references are short.
// kShortFirst: first test for a short reference (not where eight references
// come together: those are rarely short, and the test cost a tenth there).
template <bool kShortFirst = true>
[[gnu::always_inline]] inline void DecodeReference(const std::uint8_t*& ip, std::uint8_t*& op) {
  const unsigned word = LoadU16(ip);
  ip += 2;
  const std::size_t length = (word >> kLzLengthShift) + kLzMinLength;
  const std::size_t field = word & kLzDistanceMask;
  const std::uint8_t* src = op - kWindow + field;
  if (kShortFirst && word < kTinyWordLimit && field <= kTinyNearField) {
    // Short, as where matches are of a few bytes: one 8-byte copy reading
    // only bytes already final.
    std::memcpy(op, src, 8);
  } else if (word < kShortWordLimit && field <= kNearField) {
    // Two 16-byte steps, each reading only bytes already final.
    std::memcpy(op, src, 16);
    std::memcpy(op + 16, src + 16, 16);
  } else if (field <= kFarField) {
    // Long and at least 64 back: five 16-byte steps whatever the length,
    // with no loop to mispredict.
    std::memcpy(op, src, 16);
    std::memcpy(op + 16, src + 16, 16);
    std::memcpy(op + 32, src + 32, 16);
    std::memcpy(op + 48, src + 48, 16);
    std::memcpy(op + 64, src + 64, 16);
  } else {
    CopyReference(op, kWindow - field, length);
  }
  op += length;
}

// Decodes one group of eight tokens, all inside the fast path's bounds.
inline void DecodeGroup(unsigned flags, const std::uint8_t*& ip, std::uint8_t*& op) {
  if (flags == 0) {  // eight references, as in flat areas and repeats
    for (int t = 0; t < 8; ++t) DecodeReference<false>(ip, op);
    return;
  }
  // One step per reference: the run of literals before it (possibly empty:
  // a test would cost more than the copy where literals and references
  // alternate) as one 8-byte copy, then the reference; then the literals
  // after the last reference. The bytes copied past a run are overwritten by
  // the tokens that follow.
  std::uint32_t references = ~flags << 24;  // a set bit per reference, first token at the top
  while (references != 0) {
    const auto run = static_cast<unsigned>(std::countl_zero(references | 1));  // | 1: never zero
    std::memcpy(op, ip, 8);
    ip += run;
    op += run;
    references <<= run + 1;
    DecodeReference(ip, op);
  }
  const auto tail = static_cast<unsigned>(std::countr_zero(~flags | 0x100));  // the trailing literals
  std::memcpy(op, ip, 8);
  ip += tail;
  op += tail;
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
      // Group after group while the bounds hold: the last flag byte with a
      // whole group's input behind it, the last output position with room
      // for a group.
      const std::uint8_t* const lastFlags = in + inputLength - (kGroupInput + 1);
      std::uint8_t* const lastOutput = out + capacity - kGroupOutput;
      const std::uint8_t* ip = in + i;
      std::uint8_t* op = out + j;
      unsigned group = flags;
      while (true) {
        if (group == 0xFF) {  // eight literals, as where data does not compress
          std::memcpy(op, ip, 8);
          ip += 8;
          op += 8;
        } else {
          DecodeGroup(group, ip, op);
        }
        if (ip > lastFlags || op > lastOutput) break;
        group = *ip++;
      }
      i = static_cast<std::size_t>(ip - in);
      j = static_cast<std::size_t>(op - out);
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
      const unsigned word = LoadU16(in + i);
      const std::size_t length = (word >> kLzLengthShift) + kLzMinLength;
      const std::size_t distance = kWindow - (word & kLzDistanceMask);
      i += 2;
      for (std::size_t c = 0; c < length; ++c, ++j) {
        if (j == capacity) {
          result.status = LzStatus::kOutputFull;
          result.written = j;
          return result;
        }
        if (j < distance) {  // before the output's first byte: zeros
          out[j] = 0;
          result.reachedBeforeStart = true;
        } else {
          out[j] = out[j - distance];
        }
      }
    }
  }
  result.written = j;
  return result;
}

}  // namespace pallimor
