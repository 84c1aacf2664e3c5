#include "archive/lz_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "archive/lz_decode_paths.h"
#include "archive_builder/reference_lz.h"
#include "archive_builder/token_mix.h"
#include "support/archive_builder.h"

namespace pallimor {
namespace {

using testkit::Bytes;

// Every way of decoding a group: as LzDecode takes it on this processor
// (in vector lanes where it has AVX), stepped through token by token as on
// one without AVX, and with near patterns in 64-bit words as on one without
// pshufb.
struct Decoder {
  const char* name;
  LzResult (*decode)(std::span<const std::uint8_t>, std::span<std::uint8_t>);
};
const Decoder kDecoders[] = {
    {"LzDecode", LzDecode}, {"WithoutVectors", LzDecodeWithoutVectors}, {"WithoutShuffle", LzDecodeWithoutShuffle}};

Bytes Decode(const Bytes& stream, std::size_t capacity, LzResult* result = nullptr) {
  Bytes out(capacity, 0xEE);
  const LzResult r = LzDecode(stream, out);
  if (result != nullptr) *result = r;
  out.resize(r.written);
  return out;
}

struct StreamCase {
  const char* name;
  Bytes stream;
  Bytes expected;
};

Bytes Repeat(std::uint8_t value, std::size_t n) { return Bytes(n, value); }

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class LzStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(LzStreams, DecodesToExactlyItsBytes) {
  const StreamCase& c = GetParam();
  LzResult result;
  EXPECT_EQ(Decode(c.stream, 4096, &result), c.expected);
  EXPECT_EQ(result.status, LzStatus::kComplete);
  EXPECT_FALSE(result.reachedBeforeStart);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LzStreams,
    ::testing::Values(
        StreamCase{"EightLiterals", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        StreamCase{"RunAtDistanceOne", {0x80, 0x41, 0xFF, 0x0B}, Repeat(0x41, 5)},
        StreamCase{"LongestReference", {0x80, 0x07, 0xFF, 0xFF}, Repeat(0x07, 66)},
        StreamCase{"RepeatAtDistanceTwo", {0xC0, 0x41, 0x42, 0xFE, 0x0B}, {0x41, 0x42, 0x41, 0x42, 0x41, 0x42}},
        StreamCase{"SecondFlagByte", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x80, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        StreamCase{"SingleLiteral", {0xFF, 0x33}, {0x33}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LzDecode, WordZeroCopiesTwoBytesFromDistance1024) {
  Bytes data(1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  const Bytes stream = Concat(testkit::LiteralStream(data), {0x00, 0x00, 0x00});
  const Bytes out = Decode(stream, 4096);
  ASSERT_EQ(out.size(), 1026u);
  EXPECT_EQ(out[1024], data[0]);
  EXPECT_EQ(out[1025], data[1]);
}

TEST(LzDecode, EmptyInputWritesNothing) {
  EXPECT_TRUE(Decode({}, 16).empty());
}

// Odd streams (references before the start, tokens cut short, output past
// the buffer): the decoder stays inside both buffers, and what the odd bytes
// become is pinned here.
struct EdgeCase {
  const char* name;
  Bytes stream;
  std::size_t capacity;
  Bytes expected;
  LzStatus status;
  bool beforeStart;
};

class LzEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(LzEdges, StaysInsideItsBuffers) {
  const EdgeCase& c = GetParam();
  // Exact-size heap buffers let AddressSanitizer see any stray access.
  auto input = std::make_unique<std::uint8_t[]>(c.stream.size());
  std::copy(c.stream.begin(), c.stream.end(), input.get());
  for (const Decoder& decoder : kDecoders) {
    SCOPED_TRACE(decoder.name);
    auto output = std::make_unique<std::uint8_t[]>(c.capacity);
    const LzResult result = decoder.decode({input.get(), c.stream.size()}, {output.get(), c.capacity});
    EXPECT_EQ(Bytes(output.get(), output.get() + result.written), c.expected);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.reachedBeforeStart, c.beforeStart);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LzEdges,
    ::testing::Values(
        // Two literals, then 4 bytes from distance 3: one zero from before
        // the start, then the copy goes on over the bytes just written.
        EdgeCase{"ReferenceBeforeStartReadsZeros", {0xC0, 0x41, 0x42, 0xFD, 0x0B}, 64, {0x41, 0x42, 0x00, 0x41, 0x42, 0x00},
                 LzStatus::kComplete, true},
        EdgeCase{"FirstTokenReferenceIsAllZeros", {0x00, 0xFF, 0x0B}, 64, {0, 0, 0, 0}, LzStatus::kComplete, true},
        EdgeCase{"LastByteIsFlagByte", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF}, 64, {1, 2, 3, 4, 5, 6, 7, 8},
                 LzStatus::kTruncated, false},
        EdgeCase{"ReferenceCutShort", {0xC0, 1, 2, 0xFF}, 64, {1, 2}, LzStatus::kTruncated, false},
        EdgeCase{"OnlyAFlagByte", {0x00}, 64, {}, LzStatus::kTruncated, false},
        EdgeCase{"OutputFullOnLiterals", {0xFF, 1, 2, 3, 4, 5}, 3, {1, 2, 3}, LzStatus::kOutputFull, false},
        EdgeCase{"OutputFullInsideReference", {0x80, 9, 0xFF, 0xFF}, 10, Bytes(10, 9), LzStatus::kOutputFull, false},
        EdgeCase{"ExactlyFullIsComplete", {0x80, 9, 0xFF, 0x0B}, 5, Bytes(5, 9), LzStatus::kComplete, false}),
    [](const auto& p) { return std::string(p.param.name); });

// The fast path covers whole groups well inside the buffers; these streams
// make it meet the output's end and long overlapping copies.
TEST(LzDecode, LongRunsFillTheOutputExactlyToCapacity) {
  Bytes data(1100);
  std::mt19937 rng(7);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  Bytes stream = testkit::LiteralStream(data);
  for (int g = 0; g < 40; ++g) stream.insert(stream.end(), {0x00, 0xFF, 0xFF, 0xFE, 0xFF, 0xF8, 0xFF, 0xC0, 0xFF,
                                                           0x00, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  Bytes plain(1 << 20);
  plain.resize(builder::ReferenceLzDecode(stream, plain));
  for (std::size_t capacity : {plain.size(), plain.size() - 1, plain.size() - 200, std::size_t{1500}}) {
    auto out = std::make_unique<std::uint8_t[]>(capacity);
    const LzResult r = LzDecode(stream, {out.get(), capacity});
    ASSERT_EQ(r.written, std::min(capacity, plain.size())) << capacity;
    EXPECT_TRUE(std::equal(out.get(), out.get() + r.written, plain.begin())) << capacity;
    EXPECT_EQ(r.status, capacity < plain.size() ? LzStatus::kOutputFull : LzStatus::kComplete);
  }
}

TEST(LzDecode, MatchesTheByteAtATimeDecoderOnRandomStreams) {
  std::mt19937 rng(31337);
  for (int round = 0; round < 300; ++round) {
    // Mostly references with short distances, so that copies overlap and
    // the output grows past the window quickly.
    Bytes stream(1 + rng() % 4000);
    for (auto& b : stream) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 0xFC | (rng() & 3));
    const std::size_t capacity = 1 + rng() % 60000;
    auto plain = std::make_unique<std::uint8_t[]>(capacity);
    const std::size_t expected = builder::ReferenceLzDecode(stream, {plain.get(), capacity});
    for (const Decoder& decoder : kDecoders) {
      auto fast = std::make_unique<std::uint8_t[]>(capacity);
      const LzResult r = decoder.decode(stream, {fast.get(), capacity});
      ASSERT_EQ(r.written, expected) << decoder.name << " " << round;
      ASSERT_TRUE(std::equal(fast.get(), fast.get() + expected, plain.get())) << decoder.name << " " << round;
    }
  }
}

// Every way the decoder copies a reference (a fill, repeating patterns under
// 16 bytes back, 16-byte steps, long and short; patterns among the others,
// so that some follow one another and some do not), mixed with literal
// runs, far enough into the output for whole groups to take the fast path,
// and against output ends that cut the last groups short.
struct CopyCase {
  const char* name;
  std::size_t minDistance, maxDistance;
  std::size_t minLength, maxLength;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class LzCopies : public ::testing::TestWithParam<CopyCase> {};

TEST_P(LzCopies, MatchTheByteAtATimeDecoder) {
  const CopyCase& c = GetParam();
  std::mt19937 rng(static_cast<unsigned>(c.minDistance * 131 + c.minLength));
  Bytes prefix(1100);
  for (auto& b : prefix) b = static_cast<std::uint8_t>(rng());
  Bytes stream = testkit::LiteralStream(prefix);
  for (int group = 0; group < 600; ++group) {
    const auto flags = static_cast<std::uint8_t>(rng());
    stream.push_back(flags);
    for (unsigned t = 0; t < 8; ++t) {
      if (flags & (0x80u >> t)) {
        stream.push_back(static_cast<std::uint8_t>(rng()));
        continue;
      }
      const std::size_t distance = c.minDistance + rng() % (c.maxDistance - c.minDistance + 1);
      const std::size_t length = c.minLength + rng() % (c.maxLength - c.minLength + 1);
      const auto word = static_cast<unsigned>(((length - 2) << 10) | (1024 - distance));
      stream.push_back(static_cast<std::uint8_t>(word & 0xFF));
      stream.push_back(static_cast<std::uint8_t>(word >> 8));
    }
  }
  Bytes whole(1 << 20);
  whole.resize(builder::ReferenceLzDecode(stream, whole));
  for (const Decoder& decoder : kDecoders) {
    for (std::size_t capacity : {whole.size(), whole.size() - 1, whole.size() - 37, whole.size() / 2}) {
      // Exact-size blocks, so that AddressSanitizer sees any stray access.
      auto out = std::make_unique<std::uint8_t[]>(capacity);
      const LzResult r = decoder.decode(stream, {out.get(), capacity});
      ASSERT_EQ(r.written, capacity) << decoder.name;
      EXPECT_TRUE(std::equal(out.get(), out.get() + capacity, whole.begin())) << decoder.name << " " << capacity;
      EXPECT_FALSE(r.reachedBeforeStart);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LzCopies,
    ::testing::Values(CopyCase{"FillShort", 1, 1, 2, 16}, CopyCase{"FillLong", 1, 1, 17, 65},
                      CopyCase{"PatternUpTo8", 2, 8, 2, 65}, CopyCase{"Pattern9To15", 9, 15, 2, 65},
                      CopyCase{"NearApart", 4, 15, 2, 4}, CopyCase{"Near16To31", 16, 31, 2, 65},
                      CopyCase{"Near16To31Apart", 16, 31, 2, 16}, CopyCase{"Near24To31Apart", 24, 31, 2, 24},
                      CopyCase{"NearAmongFar", 1, 40, 2, 65},
                      CopyCase{"RowAbove", 128, 128, 2, 32},
                      CopyCase{"FarShort", 32, 1024, 2, 32}, CopyCase{"FarLong", 32, 1024, 33, 65}),
    [](const auto& p) { return std::string(p.param.name); });

// Whole 640 x 480 chunks made token by token to the mixes the decoder is
// tuned for (lengths spread geometrically, steeply or flatly; references at
// the row above, under 16 back or anywhere), against the record their maker
// wrote token by token: into a block of exactly its size, and one byte
// short.
TEST(LzDecode, ExpandsTokenMixesToTheRecordTheyWereMadeFrom) {
  const builder::TokenMixShape shapes[] = {
      {0.58, 0.88, 0.027, 128, 128}, {0.58, 0.95, 0.027, 128, 128}, {0.58, 0.60, 0.010, 128, 128},
      {0.25, 0.88, 0.027, 128, 128}, {0.58, 0.88, 0.027, 1, 15},    {0.58, 0.88, 0.027, 1, 1024},
      {0.05, 0.97, 0.200, 1, 4},
  };
  std::mt19937 rng(2024);
  for (const builder::TokenMixShape& shape : shapes) {
    const builder::TokenMixChunk made = builder::MakeTokenMixChunk(rng, shape, 640, 480);
    for (const Decoder& decoder : kDecoders) {
      for (const std::size_t capacity : {made.record.size(), made.record.size() - 1}) {
        auto out = std::make_unique<std::uint8_t[]>(capacity);
        const LzResult r = decoder.decode(made.chunk, {out.get(), capacity});
        ASSERT_EQ(r.written, capacity) << decoder.name << " " << shape.lengthRatio << " " << shape.distanceHigh;
        EXPECT_TRUE(std::equal(out.get(), out.get() + capacity, made.record.begin()))
            << decoder.name << " " << shape.lengthRatio << " " << shape.distanceHigh;
        EXPECT_EQ(r.status, capacity == made.record.size() ? LzStatus::kComplete : LzStatus::kOutputFull);
        EXPECT_FALSE(r.reachedBeforeStart);
      }
    }
  }
}

Bytes RoundTrip(const Bytes& data, bool avoidMarker, LzEncoded* encodedOut = nullptr) {
  LzEncoded encoded = LzEncode(data, avoidMarker);
  Bytes out(data.size() + 64);
  const LzResult r = LzDecode(encoded.bytes, out);
  EXPECT_EQ(r.status, LzStatus::kComplete);
  out.resize(r.written);
  if (encodedOut != nullptr) *encodedOut = std::move(encoded);
  return out;
}

std::size_t MarkersAfterStart(const Bytes& stream) {
  std::size_t found = 0;
  for (std::size_t p = 0; p + 4 <= stream.size(); ++p) {
    if (p != 1 && std::equal(stream.begin() + static_cast<std::ptrdiff_t>(p), stream.begin() + static_cast<std::ptrdiff_t>(p + 4), "TM++")) ++found;
  }
  return found;
}

TEST(LzEncode, RoundTripsImagesOfManySizes) {
  std::mt19937 rng(2024);
  for (int size : {0, 1, 2, 7, 8, 9, 64, 1023, 1024, 1025, 5000, 70000}) {
    Bytes data(static_cast<std::size_t>(size));
    // Flat stretches, ramps and noise.
    for (std::size_t i = 0; i < data.size(); ++i) {
      const std::size_t zone = (i / 700) % 3;
      data[i] = zone == 0 ? 0x20 : zone == 1 ? static_cast<std::uint8_t>(i) : static_cast<std::uint8_t>(rng());
    }
    for (bool avoid : {false, true}) EXPECT_EQ(RoundTrip(data, avoid), data) << size << " " << avoid;
  }
}

TEST(LzEncode, FindsMatchesInTheWindow) {
  Bytes flat(10000, 0x55);
  LzEncoded encoded;
  EXPECT_EQ(RoundTrip(flat, true, &encoded), flat);
  EXPECT_LT(encoded.bytes.size(), flat.size() / 20);

  // A random block repeated 900 bytes later is found at that distance.
  std::mt19937 rng(5);
  Bytes block(300);
  for (auto& b : block) b = static_cast<std::uint8_t>(rng());
  Bytes data(900);
  std::copy(block.begin(), block.end(), data.begin());
  for (std::size_t i = 300; i < 900; ++i) data[i] = static_cast<std::uint8_t>(rng());
  data.insert(data.end(), block.begin(), block.end());
  EXPECT_EQ(RoundTrip(data, true, &encoded), data);
  EXPECT_LT(encoded.bytes.size(), 900 + 900 / 8 + 40);
}

// The fewest bits any stream can have for `data`, by brute force: the
// longest match at every position over every distance, then the cheapest
// way through (literal 9 bits, reference 17).
std::size_t CheapestBits(const Bytes& data) {
  const std::size_t n = data.size();
  std::vector<std::size_t> longest(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t d = 1; d <= std::min<std::size_t>(i, 1024); ++d) {
      std::size_t length = 0;
      while (length < 65 && i + length < n && data[i + length] == data[i - d + length]) ++length;
      longest[i] = std::max(longest[i], length);
    }
  }
  std::vector<std::size_t> bits(n + 1, 0);
  for (std::size_t i = n; i-- > 0;) {
    bits[i] = 9 + bits[i + 1];
    for (std::size_t length = 2; length <= longest[i]; ++length) bits[i] = std::min(bits[i], 17 + bits[i + length]);
  }
  return bits[0];
}

TEST(LzEncode, MakesTheShortestStream) {
  // Runs of every length up to past the longest reference, short patterns,
  // repeats at many distances and noise: the cases where a match finder
  // misses matches.
  std::mt19937 rng(31);
  for (int round = 0; round < 6; ++round) {
    Bytes data;
    while (data.size() < 3000) {
      const int kind = static_cast<int>(rng() % 4);
      const std::size_t length = 1 + rng() % 80;
      const auto value = static_cast<std::uint8_t>(rng() % 3);
      for (std::size_t k = 0; k < length; ++k) {
        if (kind == 0) data.push_back(value);
        if (kind == 1) data.push_back(static_cast<std::uint8_t>(k % 3 == 0 ? value : 7));
        if (kind == 2 && data.size() > 1100) data.push_back(data[data.size() - 1 - rng() % 1100]);
        if (kind == 3) data.push_back(static_cast<std::uint8_t>(rng()));
      }
    }
    LzEncoded encoded;
    ASSERT_EQ(RoundTrip(data, false, &encoded), data) << round;
    // Bytes: the bits of the tokens, then up to one more flag byte.
    const std::size_t cheapest = CheapestBits(data);
    EXPECT_GE(8 * encoded.bytes.size(), cheapest) << round;
    EXPECT_LE(8 * encoded.bytes.size(), cheapest + 15) << round;
  }
}

TEST(LzEncode, KeepsTheMarkerOutOfTheStreamButAtItsStart) {
  std::mt19937 rng(99);
  Bytes data = {'T', 'M', '+', '+'};
  // The marker again (reachable through the window), bytes that make
  // reference words and flag bytes look like it, and noise.
  for (int i = 0; i < 400; ++i) {
    const Bytes piece = i % 3 == 0 ? Bytes{'T', 'M', '+', '+'} : i % 3 == 1 ? Bytes{0x54, 0x4D, 0x2B} : Bytes{static_cast<std::uint8_t>(rng()), 0x2B, 0x2B};
    data.insert(data.end(), piece.begin(), piece.end());
  }
  LzEncoded encoded;
  EXPECT_EQ(RoundTrip(data, true, &encoded), data);
  EXPECT_TRUE(encoded.markerFree);
  EXPECT_EQ(MarkersAfterStart(encoded.bytes), 0u);
  ASSERT_GE(encoded.bytes.size(), 5u);
  EXPECT_TRUE(std::equal(encoded.bytes.begin() + 1, encoded.bytes.begin() + 5, "TM++"));
}

TEST(LzEncode, SaysWhenTheMarkerCannotBeAvoided) {
  // Literal-only data holding the marker, with nothing in the window to
  // refer to: there is no way around four literal bytes "TM++".
  const Bytes data = {'x', 'T', 'M', '+', '+'};
  LzEncoded encoded;
  EXPECT_EQ(RoundTrip(data, true, &encoded), data);
  EXPECT_FALSE(encoded.markerFree);
}

}  // namespace
}  // namespace pallimor
