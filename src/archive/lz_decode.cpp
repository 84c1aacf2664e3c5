#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "archive/format.h"
#include "archive/lz_codec.h"
#include "archive/lz_decode_paths.h"

// pshufb is an x86 instruction; elsewhere the near patterns come from
// 64-bit words alone.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PALLIMOR_LZ_SHUFFLE 1
#endif
// The vector lanes hold 64-bit addresses.
#if defined(__x86_64__)
#define PALLIMOR_LZ_VECTORS 1
#endif

// One pass over the stream, writing straight into the output (references
// read the output itself: there is no window buffer). A group of eight
// tokens takes the fast path when nothing in it can cross a bound: enough
// input left for the group and its over-read, at least 1,024 bytes already
// written (so no reference can reach before the start), and room for eight
// longest references plus the over-copy. Once there, groups follow one
// another with only those two bounds compared. Every other group, near
// either end, is decoded token by token with each bound checked.
//
// In the fast path, copies are of fixed size and may write past a token's
// end: the tokens that follow overwrite those bytes. It is built so that no
// mix of tokens makes it guess wrong often, nor wait long on a result: a
// group's shape (how many references, how many literals before each) comes
// from a table of its flag byte, not from bit counts that would chain one
// step to the next. A run of literals is one 8-byte copy, as are eight
// literals. Every reference at least 16 back copies 32 bytes, whatever its
// length, and only those longer (48 more bytes) take a branch, as rarely as
// the data holds them.
//
// A reference under 16 back ("near") repeats the d bytes before it. Read
// back from the output, those bytes sit in stores of the tokens just before
// that the read straddles, so it waits for them to reach the cache, and the
// next near reference waits on this one's stores in turn: where near
// references come one after another, that wait is most of the time. Where
// the processor has pshufb (SSSE3), the 16 bytes before the output position
// are therefore also kept in a register (the tail), and a near reference
// builds its pattern from it with one shuffle by a mask of its distance,
// reading nothing back. Keeping the tail costs only where near references
// are: the literals before one are shifted in there (they are in a register
// already, from their copy), and the tail after it is one more shuffle of
// the tail before, by a mask of its distance and length. A group's trailing
// literals are shifted in only while the tail is current; after a
// reference at least 16 back, eight literals or a group worked out in
// vector lanes (below) it is not, and the next near reference reads its 16
// bytes back once. The pattern is written as 32 bytes in two stores
// whatever the length, and only those longer (two more such pairs) take a
// branch: a store loop whose count changes with length and distance guesses
// wrong too often, and one 16-byte store with a branch for the rest, or
// four stores always, decode these streams slower.
//
// Where the processor has AVX, a group's tokens are worked out side by side
// in vector lanes instead, so that the copies do not wait on one another: one
// 16-byte read after the flag byte holds the whole group; a shuffle by a
// table of the flag byte gathers the reference words into eight 16-bit
// lanes, one a token; the lanes give each token's length, and their running
// sum each token's place in the group's output and where it copies from.
// Every token, literal or reference, is then one copy of fixed size, in
// token order: 16 bytes where no reference of the group is over 16 long,
// else 32 (and 48 more for one over 32). A literal's copy brings the
// literals after it too, which copy the same bytes again: a test would cost
// more. Copying 32 bytes for every group makes streams of short references a
// quarter slower: those reads straddle more of the stores just made, and more
// stores cross a cache line. Some groups are stepped through as above
// instead: every group while the tail is current (after a near reference),
// so that the next near ones build their patterns from the register and
// wait on no store, with no lanes worked out first (stepping only the
// groups found to hold one decodes streams of near references a twentieth
// slower; stepping those whether or not the tail is current makes streams
// of short references at any distance lose nearly a fifth); a group
// holding a reference under 32 back that overlaps its own output (a
// repeating pattern), which no single copy makes; and one with a single
// reference, as one step without a loop, where the steps cost less than
// the lanes. The lanes do not keep the tail: reading it back after each
// group that holds a near reference costs streams of short references a
// seventh, and most others a twentieth. The first two kinds share one
// place in the loop: a second copy of the whole steps there makes streams
// of literals a twentieth slower.
//
// The code is built for the baseline x86-64 (SSE2, no lzcnt, popcnt or
// pshufb): the vector path is compiled for AVX alone and taken, like the
// shuffle, only where the processor says it has it. The shuffle is written
// in assembly, in the VEX encoding inside the vector path: the older
// encoding there waits on the upper halves its 32-byte copies leave set,
// and runs tens of times slower. Elsewhere a near reference reads its d
// bytes back and builds its pattern in two 64-bit words, stored every
// `stride` bytes.

namespace pallimor {

namespace {

constexpr std::size_t kWindow = kLzWindow;
constexpr std::size_t kStep = 32;      // bytes every reference at least 16 back copies
constexpr std::size_t kLongCopy = 48;  // more bytes one longer than kStep copies
static_assert(kStep + kLongCopy >= kLzMaxLength);
// Bytes a copy may write past a token's end: a reference copies at most
// kStep + kLongCopy and covers at least kLzMinLength; a near one writes at
// most 63 past (15 without pshufb), a run of literals 8.
constexpr std::size_t kOverCopy = kStep + kLongCopy - kLzMinLength;
static_assert(kOverCopy >= 63);
// After the flag byte: eight references, or a run's 8-byte over-read.
constexpr std::size_t kGroupInput = 16 + 8;
constexpr std::size_t kGroupOutput = 8 * kLzMaxLength + kOverCopy;
// Reference words of length at most kStep.
constexpr unsigned kStepWordLimit = (kStep - kLzMinLength + 1) << kLzLengthShift;
constexpr unsigned kNearField = kLzDistanceMask - 15;  // fields above this are under 16 bytes back

inline std::uint64_t LoadU64(const std::uint8_t* at) {
  std::uint64_t v;
  std::memcpy(&v, at, 8);
  return v;
}

inline void StoreU64(std::uint8_t* at, std::uint64_t v) { std::memcpy(at, &v, 8); }

inline void Copy16(std::uint8_t* to, const std::uint8_t* from) { std::memcpy(to, from, 16); }

// How a reference d bytes back (1 to 15) builds 16 bytes of its repeating
// pattern in two 64-bit words, little-endian:
//   low  = (the 8 bytes d back & lowMask) * repeat: for d up to 8, the first
//          d bytes over and over; from 9, the 8 bytes as they are;
//   high = (the 8 bytes at `highAt` & nearMask)    (from 9: bytes 8 to d - 1
//                                                    of the 8 bytes d - 8 back;
//                                                    up to 8: none, of the
//                                                    bytes low was read from)
//        | ((low >> lowShift) & lowKeep)           (up to 8: low's bytes from
//                                                    8 - s on, s the largest
//                                                    multiple of d up to 8)
//        | (low << highShift)                      (low's bytes again, s on);
// and stores them every `stride` bytes, the largest multiple of d up to 16.
struct NearPattern {
  std::uint64_t lowMask;
  std::uint64_t repeat;
  std::uint64_t nearMask;
  std::uint64_t lowKeep;
  unsigned lowShift;
  unsigned highShift;
  std::size_t highAt;
  std::size_t stride;
};

constexpr NearPattern MakeNearPattern(unsigned d) {
  if (d >= 9) {
    const unsigned rest = d - 8;
    return {~std::uint64_t{0}, 1, (std::uint64_t{1} << (8 * rest)) - 1, 0, 0, 8 * rest, 8, d};
  }
  std::uint64_t lowMask = 0;
  std::uint64_t repeat = 0;
  for (unsigned b = 0; b < d; ++b) lowMask |= std::uint64_t{0xFF} << (8 * b);
  for (unsigned b = 0; b < 8; b += d) repeat |= std::uint64_t{1} << (8 * b);
  const unsigned s = 8 / d * d;
  // With s = 8 the high word is the low word itself: both shifts 0.
  const unsigned lowShift = 8 * (8 - s);
  const unsigned highShift = s == 8 ? 0 : 8 * (2 * s - 8);
  return {lowMask, repeat, 0, ~std::uint64_t{0}, lowShift, highShift, 0, 16 / d * d};
}

constexpr auto kNearPatterns = [] {
  std::array<NearPattern, 16> table{};
  for (unsigned d = 1; d < 16; ++d) table[d] = MakeNearPattern(d);
  return table;
}();

// A reference 1 to 15 bytes back, without pshufb: its pattern in 16-byte
// stores, every `stride` bytes; the last may write 15 bytes past the
// reference's end.
[[gnu::always_inline]] inline void CopyNear(std::uint8_t* dst, std::size_t distance, std::size_t length) {
  const NearPattern& p = kNearPatterns[distance];
  const std::uint8_t* src = dst - distance;
  const std::uint64_t low = (LoadU64(src) & p.lowMask) * p.repeat;
  const std::uint64_t high =
      (LoadU64(src + p.highAt) & p.nearMask) | ((low >> p.lowShift) & p.lowKeep) | (low << p.highShift);
  std::uint8_t pattern[16];
  StoreU64(pattern, low);
  StoreU64(pattern + 8, high);
  for (std::size_t s = 0; s < length; s += p.stride) Copy16(dst + s, pattern);
}

// Nothing kept between tokens: the way without pshufb.
struct NoTail {};

#if defined(PALLIMOR_LZ_SHUFFLE)
// The 16 output bytes before `end`, byte 15 the last; current while `end`
// is the output position.
struct Tail {
  __m128i bytes;
  const std::uint8_t* end;
};

// pshufb masks (byte i of the result is byte mask[i] of the source; 0x80
// gives zero). A near reference's distance field f (1009 to 1023) gives
// e = f & 15 = 16 - d, which indexes them.
struct alignas(16) Mask16 {
  std::uint8_t from[16];
};
struct alignas(16) Mask32 {
  std::uint8_t from[32];
};

// Shifting r literals (0 to 8, the low bytes of a word) into a tail.
struct alignas(16) AppendMask {
  std::uint8_t keep[16];  // of the tail
  std::uint8_t take[16];  // of the literals
};
constexpr auto kAppendMasks = [] {
  std::array<AppendMask, 9> table{};
  for (unsigned r = 0; r <= 8; ++r)
    for (unsigned i = 0; i < 16; ++i) {
      table[r].keep[i] = static_cast<std::uint8_t>(i + r < 16 ? i + r : 0x80);
      table[r].take[i] = static_cast<std::uint8_t>(i + r >= 16 ? i + r - 16 : 0x80);
    }
  return table;
}();

// The 32 bytes of the pattern d back, from the tail at the reference's
// start: byte i is tail byte 16 - d + i mod d.
constexpr auto kNearFrom = [] {
  std::array<Mask32, 16> table{};
  for (unsigned e = 1; e < 16; ++e)
    for (unsigned i = 0; i < 32; ++i) table[e].from[i] = static_cast<std::uint8_t>(e + i % (16 - e));
  return table;
}();

// The tail after a near reference of length 2 + n, from the tail before:
// its byte i is the output byte k = n + 2 + i counted from 16 before the
// reference's start, the tail's byte k while k < 16 and the pattern's
// after.
constexpr auto kNearTail = [] {
  std::array<Mask16, 16 * 64> table{};
  for (unsigned e = 1; e < 16; ++e)
    for (unsigned n = 0; n < 64; ++n)
      for (unsigned i = 0; i < 16; ++i) {
        const auto k = static_cast<unsigned>(n + kLzMinLength + i);
        table[e * 64 + n].from[i] = static_cast<std::uint8_t>(k < 16 ? k : e + (k - 16) % (16 - e));
      }
  return table;
}();

// How far apart the 32-byte stores of a longer pattern go: the largest
// multiple of d up to 32 (22 at least, so three such pairs cover 65 bytes).
constexpr auto kNearStride = [] {
  std::array<std::uint8_t, 16> table{};
  for (unsigned e = 1; e < 16; ++e) table[e] = static_cast<std::uint8_t>(32 / (16 - e) * (16 - e));
  return table;
}();
static_assert(2 * 22 + 32 >= kLzMaxLength);

// With kVex, in the VEX encoding, for the vector path (see the top).
template <bool kVex>
[[gnu::always_inline]] inline __m128i Shuffle(__m128i v, const std::uint8_t* mask) {
  if constexpr (kVex) {
    __m128i r;
    asm("vpshufb %2, %1, %0" : "=x"(r) : "x"(v), "m"(*reinterpret_cast<const __m128i*>(mask)));
    return r;
  } else {
    asm("pshufb %1, %0" : "+x"(v) : "m"(*reinterpret_cast<const __m128i*>(mask)));
    return v;
  }
}

template <bool kVex>
[[gnu::always_inline]] inline __m128i Append(__m128i tail, std::uint64_t literals, unsigned run) {
  return _mm_or_si128(Shuffle<kVex>(tail, kAppendMasks[run].keep),
                      Shuffle<kVex>(_mm_cvtsi64_si128(static_cast<long long>(literals)), kAppendMasks[run].take));
}

// A reference 1 to 15 bytes back (its word `word`), after `run` literals
// (the low bytes of `literals`; with kAfterRun false, none): its pattern
// in 32 bytes, which may write 30 past its end (63 for a longer one); the
// tail after it. Reads no input, and the output only where the tail is not
// current: the 16 bytes before it, inside what is already written.
template <bool kAfterRun, bool kVex>
[[gnu::always_inline]] inline void CopyNearShuffled(std::uint8_t* dst, unsigned word, Tail& tail,
                                                    std::uint64_t literals, unsigned run) {
  const unsigned e = word & 15;
  const unsigned n = word >> kLzLengthShift;
  __m128i before;
  if (tail.end == dst - run) [[likely]] {
    before = kAfterRun ? Append<kVex>(tail.bytes, literals, run) : tail.bytes;
  } else {
    before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst - 16));
  }
  const __m128i low = Shuffle<kVex>(before, kNearFrom[e].from);
  const __m128i high = Shuffle<kVex>(before, kNearFrom[e].from + 16);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), high);
  if (n > 32 - kLzMinLength) [[unlikely]] {
    const std::size_t stride = kNearStride[e];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + stride), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + stride + 16), high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * stride), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * stride + 16), high);
  }
  tail.bytes = Shuffle<kVex>(before, kNearTail[e * 64 + n].from);
  tail.end = dst + n + kLzMinLength;
}

template <bool kShuffle>
using TailOf = std::conditional_t<kShuffle, Tail, NoTail>;
#else
template <bool kShuffle>
using TailOf = NoTail;
#endif

// The 48 bytes after a step's 32, for a reference longer than that, at
// least 16 back: each 16-byte copy reads only bytes already final.
[[gnu::always_inline]] inline void CopyLongRest(std::uint8_t* dst, const std::uint8_t* src) {
  Copy16(dst + 32, src + 32);
  Copy16(dst + 48, src + 48);
  Copy16(dst + 64, src + 64);
}

// Decodes one reference inside the fast path's bounds, after `run`
// literals (the low bytes of `literals`; with kAfterRun false, none).
// Always inlined: as a call, it costs a tenth of the speed where references
// are short.
template <bool kShuffle, bool kVex, bool kAfterRun>
[[gnu::always_inline]] inline void DecodeReference(const std::uint8_t*& ip, std::uint8_t*& op,
                                                   [[maybe_unused]] TailOf<kShuffle>& tail,
                                                   [[maybe_unused]] std::uint64_t literals,
                                                   [[maybe_unused]] unsigned run) {
  const unsigned word = LoadU16(ip);
  ip += 2;
  const std::size_t field = word & kLzDistanceMask;
  const std::uint8_t* src = op - kWindow + field;
  if (field > kNearField) {
#if defined(PALLIMOR_LZ_SHUFFLE)
    if constexpr (kShuffle) {
      CopyNearShuffled<kAfterRun, kVex>(op, word, tail, literals, run);
    } else {
      CopyNear(op, kWindow - field, (word >> kLzLengthShift) + kLzMinLength);
    }
#else
    CopyNear(op, kWindow - field, (word >> kLzLengthShift) + kLzMinLength);
#endif
  } else {
    Copy16(op, src);
    Copy16(op + 16, src + 16);
    if (word >= kStepWordLimit) CopyLongRest(op, src);
  }
  op += (word >> kLzLengthShift) + kLzMinLength;
}

// A group's shape, by its flag byte: its number of references, and the
// literals before each (byte k of `runs`) and after the last (the byte after
// theirs). Read from a table so that a group's steps wait on no bit count.
struct RunTable {
  std::uint64_t runs;
  unsigned references;
};

constexpr auto kRuns = [] {
  std::array<RunTable, 256> table{};
  for (unsigned f = 0; f < 256; ++f) {
    unsigned k = 0;
    unsigned run = 0;
    for (unsigned mask = 0x80; mask != 0; mask >>= 1) {
      if (f & mask) {
        ++run;
        continue;
      }
      table[f].runs |= std::uint64_t{run} << (8 * k++);
      run = 0;
    }
    if (k < 8) table[f].runs |= std::uint64_t{run} << (8 * k);  // eight references: no literals after
    table[f].references = k;
  }
  return table;
}();

// Decodes one group of eight tokens, all inside the fast path's bounds.
// Always inlined, also into the vector path, which takes some groups through
// it: left to the compiler it becomes a call there, and streams of near
// references or of few references decode an eighth to a quarter slower.
// With kVex, for the vector path; with kOneReference, for a group known to
// hold one reference, with no loop.
template <bool kShuffle, bool kVex = false, bool kOneReference = false>
[[gnu::always_inline]] inline void DecodeGroup(unsigned flags, const std::uint8_t*& ip, std::uint8_t*& op,
                                               [[maybe_unused]] TailOf<kShuffle>& tail) {
  if (!kOneReference && flags == 0) {  // eight references, as in flat areas and repeats
    for (int t = 0; t < 8; ++t) DecodeReference<kShuffle, kVex, false>(ip, op, tail, 0, 0);
    return;
  }
  // One step per reference: the run of literals before it (possibly empty:
  // a test would cost more than the copy where literals and references
  // alternate) as one 8-byte copy, then the reference; then the literals
  // after the last reference. The bytes copied past a run are overwritten by
  // the tokens that follow.
  const RunTable& table = kRuns[flags];
  std::uint64_t runs = table.runs;
  for (unsigned k = kOneReference ? 1 : table.references; k != 0; --k) {
    const auto run = static_cast<unsigned>(runs & 0xFF);
    const std::uint64_t literals = LoadU64(ip);
    StoreU64(op, literals);
    ip += run;
    op += run;
    runs >>= 8;
    DecodeReference<kShuffle, kVex, true>(ip, op, tail, literals, run);
  }
  const auto trailing = static_cast<unsigned>(runs);
  const std::uint64_t literals = LoadU64(ip);
  StoreU64(op, literals);
#if defined(PALLIMOR_LZ_SHUFFLE)
  if constexpr (kShuffle) {
    // Only while the tail is current: where near references are rare, the
    // test costs less than the shift it saves.
    if (tail.end == op) {
      tail.bytes = Append<kVex>(tail.bytes, literals, trailing);
      tail.end += trailing;
    }
  }
#endif
  ip += trailing;
  op += trailing;
}

// The vector path reads the group's 16 bytes after the flag byte, and a
// literal's token copies 32 bytes from the input at up to 15 bytes in.
constexpr std::size_t kVectorGroupInput = 16 + 32;

#if defined(PALLIMOR_LZ_VECTORS)

// A group's tokens as eight 16-bit lanes, by its flag byte: the shuffle that
// gathers each reference's word into its token's lane (a literal's lane: 0),
// the literals' lanes (all ones) and where in the group's input each literal
// is.
struct alignas(16) GroupLanes {
  std::uint8_t gather[16];
  std::uint16_t literal[8];
  std::uint16_t literalAt[8];
};

constexpr auto kGroupLanes = [] {
  std::array<GroupLanes, 256> table{};
  for (unsigned f = 0; f < 256; ++f) {
    unsigned at = 0;
    for (unsigned t = 0; t < 8; ++t) {
      if (f & (0x80u >> t)) {
        table[f].gather[2 * t] = 0x80;  // pshufb writes a zero
        table[f].gather[2 * t + 1] = 0x80;
        table[f].literal[t] = 0xFFFF;
        table[f].literalAt[t] = static_cast<std::uint16_t>(at);
        at += 1;
      } else {
        table[f].gather[2 * t] = static_cast<std::uint8_t>(at);
        table[f].gather[2 * t + 1] = static_cast<std::uint8_t>(at + 1);
        at += 2;
      }
    }
  }
  return table;
}();

// The 16-bit lanes 2 * pair and 2 * pair + 1 moved down to lanes 0 and 1.
[[gnu::target("avx")]] [[gnu::always_inline]] inline __m128i ShiftLanes(__m128i v, int pair) {
  switch (pair) {
    case 0: return v;
    case 1: return _mm_srli_si128(v, 4);
    case 2: return _mm_srli_si128(v, 8);
    default: return _mm_srli_si128(v, 12);
  }
}

// A constant kept in a register across the loop: left alone, the compiler
// builds it anew in every group, three instructions each.
[[gnu::always_inline]] inline __m128i Held(__m128i v) {
  asm("" : "+x"(v));
  return v;
}

// Groups one after another while the bounds hold, as in Decode, with each
// group's tokens worked out side by side. Only 128-bit values are held (the
// 32-byte copies go straight from load to store), so no value needs a
// 32-byte aligned stack slot, which 64-bit Windows does not give.
[[gnu::target("avx,popcnt")]] void DecodeGroupsInVectors(const std::uint8_t*& ipAt, std::uint8_t*& opAt,
                                                          const std::uint8_t* lastFlags, std::uint8_t* lastOutput,
                                                          unsigned group) {
  const std::uint8_t* ip = ipAt;
  std::uint8_t* op = opAt;
  const __m128i fieldMask = Held(_mm_set1_epi16(kLzDistanceMask));
  const __m128i two = Held(_mm_set1_epi16(kLzMinLength));
  const __m128i window = Held(_mm_set1_epi16(kWindow));
  const __m128i over16 = Held(_mm_set1_epi16(16 - kLzMinLength));  // length fields of references over 16
  const __m128i over32 = Held(_mm_set1_epi16(kStep - kLzMinLength));
  const __m128i overlapCap = Held(_mm_set1_epi16(kStep - kLzMinLength));
  const __m128i overlapLimit = Held(_mm_set1_epi16(kWindow - kLzMinLength));
  Tail tail{};  // not current
  while (true) {
    if (group == 0xFF) {  // eight literals
      std::memcpy(op, ip, 8);
      ip += 8;
      op += 8;
    } else if (__builtin_popcount(group) == 7) {
      // One reference: the scalar steps cost less than the lanes.
      DecodeGroup<true, true, true>(group, ip, op, tail);
    } else {
      bool stepped = true;
      if (tail.end != op) {  // else the tail is current (after a near reference)
        const GroupLanes& lanes = kGroupLanes[group];
        const __m128i words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ip)),
                                               _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.gather)));
        const __m128i lengthField = _mm_srli_epi16(words, kLzLengthShift);
        const __m128i field = _mm_and_si128(words, fieldMask);
        // A reference under 32 back that overlaps its own output (length over
        // its distance: min(length - 2, 30) + field > 1022) reads bytes its own
        // copy writes: such a group takes the steps one by one.
        const __m128i overlapping =
            _mm_cmpgt_epi16(_mm_add_epi16(_mm_min_epu16(lengthField, overlapCap), field), overlapLimit);
        if (_mm_testz_si128(overlapping, overlapping)) {
          stepped = false;
          // Each token's length (a literal's lane: 0 + 2 - 1), their running
          // sum, and so each token's place in the group's output: no copy
          // waits for the one before it to say where it ends.
          const __m128i literal = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.literal));
          const __m128i length = _mm_add_epi16(lengthField, _mm_add_epi16(two, literal));
          __m128i end = _mm_add_epi16(length, _mm_slli_si128(length, 2));
          end = _mm_add_epi16(end, _mm_slli_si128(end, 4));
          end = _mm_add_epi16(end, _mm_slli_si128(end, 8));
          const __m128i at = _mm_sub_epi16(end, length);
          // Where each token copies from: a reference from the output, a
          // literal from the input.
          const __m128i back = _mm_add_epi16(at, _mm_sub_epi16(field, window));
          const __m128i from =
              _mm_blendv_epi8(back, _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.literalAt)), literal);
          const __m128i output = _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<std::uintptr_t>(op)));
          const __m128i input = _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<std::uintptr_t>(ip)));
          alignas(16) std::uintptr_t sources[8];
          alignas(16) std::uint16_t targets[8];
  #pragma GCC unroll 4
          for (int pair = 0; pair < 4; ++pair) {
            const __m128i isLiteral = _mm_cvtepi16_epi64(ShiftLanes(literal, pair));
            const __m128i offset = _mm_cvtepi16_epi64(ShiftLanes(from, pair));
            _mm_store_si128(reinterpret_cast<__m128i*>(sources + 2 * pair),
                            _mm_add_epi64(offset, _mm_blendv_epi8(output, input, isLiteral)));
          }
          _mm_store_si128(reinterpret_cast<__m128i*>(targets), at);
          // The copies in token order, each of a fixed size, the bytes past a
          // token's end overwritten by the tokens after it: 16 bytes where no
          // reference is longer, else 32, and 48 more for one over 32.
          const __m128i overSixteen = _mm_cmpgt_epi16(lengthField, over16);
          if (_mm_testz_si128(overSixteen, overSixteen)) {
  #pragma GCC unroll 8
            for (int t = 0; t < 8; ++t) {
              // A load, then a store: a reference under 16 back reads bytes
              // its own store then writes (past its end).
              _mm_storeu_si128(reinterpret_cast<__m128i*>(op + targets[t]),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(sources[t])));
            }
          } else {
            const auto longer = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi16(lengthField, over32)));
  #pragma GCC unroll 8
            for (int t = 0; t < 8; ++t) {
              std::uint8_t* dst = op + targets[t];
              const auto* src = reinterpret_cast<const std::uint8_t*>(sources[t]);
              _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
              if (longer & (1u << (2 * t))) CopyLongRest(dst, src);
            }
          }
          op += _mm_extract_epi16(end, 7);
          ip += 16 - __builtin_popcount(group);
        }
      }
      if (stepped) DecodeGroup<true, true>(group, ip, op, tail);
    }
    if (ip > lastFlags || op > lastOutput) break;
    group = *ip++;
  }
  ipAt = ip;
  opAt = op;
}
#endif

template <bool kShuffle, bool kVector>
LzResult Decode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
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

    const std::size_t groupInput = kVector ? kVectorGroupInput : kGroupInput;
    if (inputLength - i >= groupInput && j >= kWindow && capacity - j >= kGroupOutput) {
      // Group after group while the bounds hold: the last flag byte with a
      // whole group's input behind it, the last output position with room
      // for a group.
      const std::uint8_t* const lastFlags = in + inputLength - (groupInput + 1);
      std::uint8_t* const lastOutput = out + capacity - kGroupOutput;
      const std::uint8_t* ip = in + i;
      std::uint8_t* op = out + j;
      unsigned group = flags;
#if defined(PALLIMOR_LZ_VECTORS)
      if constexpr (kVector) {
        DecodeGroupsInVectors(ip, op, lastFlags, lastOutput, group);
        i = static_cast<std::size_t>(ip - in);
        j = static_cast<std::size_t>(op - out);
        continue;
      }
#endif
      TailOf<kShuffle> tail{};  // not current
      while (true) {
        if (group == 0xFF) {  // eight literals, as where data does not compress
          std::memcpy(op, ip, 8);
          ip += 8;
          op += 8;
        } else {
          DecodeGroup<kShuffle>(group, ip, op, tail);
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

bool HasVectors() {
#if defined(PALLIMOR_LZ_VECTORS)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

bool HasShuffle() {
#if defined(PALLIMOR_LZ_SHUFFLE)
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
#else
  return false;
#endif
}

}  // namespace

LzResult LzDecode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
  if (LzDecodeUsesVectors()) return Decode<true, true>(input, output);
  return LzDecodeWithoutVectors(input, output);
}

LzResult LzDecodeWithoutVectors(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
  return LzDecodeShuffles() ? Decode<true, false>(input, output) : Decode<false, false>(input, output);
}

LzResult LzDecodeWithoutShuffle(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
  return Decode<false, false>(input, output);
}

bool LzDecodeShuffles() {
  static const bool shuffle = HasShuffle();
  return shuffle;
}

bool LzDecodeUsesVectors() {
  static const bool vectors = HasVectors();
  return vectors;
}

}  // namespace pallimor
