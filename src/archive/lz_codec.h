#pragma once
// The LZ scheme of GRP image chunks: flag bytes (most significant bit first)
// announce either a literal byte (1) or a little-endian reference word (0)
// whose top 6 bits give length - 2 and whose low 10 bits give
// 1024 - distance.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

namespace pallimor {

enum class LzStatus : std::uint8_t {
  kComplete,        // the stream ended exactly after its last token
  kTruncated,       // the last token was cut short by the end of the input
  kOutputFull,      // more output than the output span holds; the rest was dropped
};

struct LzResult {
  std::size_t written = 0;      // bytes written to the output
  LzStatus status = LzStatus::kComplete;
  bool reachedBeforeStart = false;  // a reference reached before the output's first byte
};

// Expands one whole chunk into `output`. Never reads outside `input` nor
// writes outside `output`. Bytes that a reference takes from before the start
// of the output are zeros; a token cut short by the end of the input is
// dropped (a stream whose last byte is a flag byte ends there); once the
// output is full, decoding stops.
LzResult LzDecode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

// The largest stream LzEncode makes from `n` bytes: every byte a literal,
// one flag byte for every eight. No stream is longer: each token writes at
// most as many bytes as it covers (a literal 1 for 1, a reference 2 for at
// least 2), and each group of eight tokens, but the last, covers at least 8.
constexpr std::size_t LzEncodedBound(std::size_t n) { return n + (n + 7) / 8; }

// Compresses into a stream that LzDecode expands back byte for byte, with
// the fewest bits any stream of this scheme can have (literals 9 bits,
// references 17). With `avoidMarker`, the stream never holds the four bytes
// "TM++" except, when the input starts with them, at its bytes 1 to 4
// (where the archive's concatenated layout expects its marker). Its working
// memory is made once, for inputs of up to `capacity` bytes, and reused by
// every Encode.
class LzEncoder {
 public:
  explicit LzEncoder(std::size_t capacity);

  struct Result {
    std::size_t size = 0;  // stream bytes written to the output
    // False when, with avoidMarker, some "TM++" could not be kept out of the
    // stream (data holding the marker with nothing in the window to refer to).
    bool markerFree = true;
    // False, and nothing written, when the input is longer than the capacity
    // or the output shorter than LzEncodedBound(input.size()).
    bool fits = true;
    // True, and the output unspecified, when a stop request ended the work.
    bool stopped = false;
  };
  // A stop request is seen within the search of every kStopCheckSpan input
  // bytes: a record of the largest size is given up within milliseconds.
  Result Encode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, bool avoidMarker,
                const std::stop_token& stop = {});

  static constexpr std::size_t kStopCheckSpan = 16'384;

 private:
  // False when a stop request ended the search.
  bool FindMatches(std::span<const std::uint8_t> input, std::size_t literalsBefore, const std::stop_token& stop);
  // One step of the chain walk at position i of a run (lz_encode.cpp).
  std::int32_t RunCandidate(const std::uint8_t* data, std::size_t i, std::size_t q, std::size_t run, std::size_t limit,
                            std::size_t& best, std::size_t& bestDistance) const;
  void Parse(std::size_t n);

  // Made once and left uninitialised: every entry is written before it is
  // read, and pages an input never reaches are never touched.
  std::size_t capacity_;
  std::unique_ptr<std::int32_t[]> head_;       // newest position of each two-byte key, -1 for none
  std::unique_ptr<std::int32_t[]> previous_;   // the position before, with the same key; a ring over the window
  std::unique_ptr<std::uint8_t[]> longest_;    // the longest match at each position (0: none, or a literal is forced)
  std::unique_ptr<std::uint16_t[]> distance_;  // and its distance
  std::unique_ptr<std::uint8_t[]> takeMatch_;  // the cheapest parse takes the match here
  std::unique_ptr<std::uint8_t[]> runAhead_;   // bytes equal to this one from here on, up to 255
  std::unique_ptr<std::uint16_t[]> runBehind_; // equal bytes just before this one, up to 65,535
  std::unique_ptr<std::uint32_t[]> cost_;      // bits of the cheapest stream for the input from here on
};

// LzEncoder for one input, returning the stream in a vector of its own: for
// the tools and tests that make archives.
struct LzEncoded {
  std::vector<std::uint8_t> bytes;
  bool markerFree = true;  // as LzEncoder::Result::markerFree
};
LzEncoded LzEncode(std::span<const std::uint8_t> input, bool avoidMarker = true);

}  // namespace pallimor
