#pragma once
// The LZ scheme of GRP image chunks: flag bytes (most significant bit first)
// announce either a literal byte (1) or a little-endian reference word (0)
// whose top 6 bits give length - 2 and whose low 10 bits give
// 1024 - distance.

#include <cstddef>
#include <cstdint>
#include <span>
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

// Compresses `input` into a stream that LzDecode expands back byte for byte.
// With `avoidMarker`, the stream never holds the four bytes "TM++" except,
// when it starts with them, at its bytes 1 to 4 (where the archive's
// concatenated layout expects its marker). Used by the tools and tests that
// make archives; it allocates.
struct LzEncoded {
  std::vector<std::uint8_t> bytes;
  // False when, with avoidMarker, some "TM++" could not be kept out of the
  // stream (data holding the marker with nothing in the window to refer to).
  bool markerFree = true;
};
LzEncoded LzEncode(std::span<const std::uint8_t> input, bool avoidMarker = true);

}  // namespace pallimor
