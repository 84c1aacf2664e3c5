#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "archive/format.h"
#include "archive/lz_codec.h"

// A price-based parse. Every literal costs 9 bits (its byte and its flag),
// every reference 17 bits whatever its length and distance, so the cheapest
// stream is found exactly by one backward pass over the longest match at
// each position: the cost of the rest of the input never grows when the
// starting position moves on (a match shortened by one still fits at the
// next position), so at each position only the literal and the longest
// match need to be weighed.
//
// The window is only 1,024 bytes, so the longest match is searched over
// hash chains of two-byte keys that reach the whole window.
//
// The stream is then written one group of eight tokens (one flag byte) at a
// time. When the marker "TM++" must be kept out of the stream, a group whose
// bytes would form it (also across the previous group's last bytes) is
// formed again with some of its tokens changed: a reference shortened by one
// byte (a literal when it is two bytes long), a literal replaced by the
// longest match there. The tokens after a changed one take the cheapest
// parse from where they now start.

namespace pallimor {

namespace {

constexpr std::size_t kWindow = kLzWindow;
constexpr std::size_t kMinLength = kLzMinLength;
constexpr std::size_t kMaxLength = kLzMaxLength;
constexpr std::uint32_t kLiteralBits = 9;
constexpr std::uint32_t kReferenceBits = 17;
constexpr std::size_t kKeys = 65536;
// Candidates looked at per position, outside runs: a bound on the time for
// inputs made of short patterns repeated, where the chains fill the window.
constexpr int kChainLimit = 256;

unsigned Key(const std::uint8_t* at) { return LoadU16(at); }

// Bytes equal at `a` and `b`, up to `limit`.
std::size_t MatchLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t n = 0;
  while (n + 8 <= limit) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<std::size_t>(std::countr_zero(x ^ y) / 8);  // little-endian loads
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

struct Token {
  std::size_t length = 1;    // 1: literal
  std::size_t distance = 0;  // references only
};

struct Group {
  std::array<std::uint8_t, 17> bytes{};
  std::size_t size = 0;
  std::size_t consumed = 0;  // input bytes the group covers
};

// True when the stream's last three bytes followed by the group hold the
// marker anywhere but at stream position 1.
bool FormsMarker(std::span<const std::uint8_t> stream, const Group& group) {
  std::array<std::uint8_t, 20> joined{};
  const std::size_t tail = std::min<std::size_t>(3, stream.size());
  std::copy(stream.end() - static_cast<std::ptrdiff_t>(tail), stream.end(), joined.begin());
  std::copy_n(group.bytes.begin(), group.size, joined.begin() + static_cast<std::ptrdiff_t>(tail));
  const std::size_t length = tail + group.size;
  const std::size_t firstStreamPosition = stream.size() - tail;
  for (std::size_t k = 0; k + 4 <= length; ++k) {
    if (std::equal(kMarker.begin(), kMarker.end(), joined.begin() + static_cast<std::ptrdiff_t>(k)) &&
        firstStreamPosition + k != 1) {
      return true;
    }
  }
  return false;
}

}  // namespace

LzEncoder::LzEncoder(std::size_t capacity)
    : capacity_(capacity),
      head_(new std::int32_t[kKeys]),
      previous_(new std::int32_t[kWindow]),
      longest_(new std::uint8_t[capacity]),
      distance_(new std::uint16_t[capacity]),
      takeMatch_(new std::uint8_t[capacity]),
      runAhead_(new std::uint8_t[capacity]),
      runBehind_(new std::uint16_t[capacity]),
      cost_(new std::uint32_t[capacity + 1]) {}

// In a run of one byte (r bytes from i), a candidate in a run as well
// matches min(its run, r) bytes, and only one whose run is exactly r long can
// match more: the walk jumps to that one in each run and then past the run's
// start. `q` is the newest position of its run in the chain (its older
// positions have longer runs ahead of them). Takes the match when it is
// longer than `best`; returns the next candidate, or -1 when the walk ends.
std::int32_t LzEncoder::RunCandidate(const std::uint8_t* data, std::size_t i, std::size_t q, std::size_t run,
                                     std::size_t limit, std::size_t& best, std::size_t& bestDistance) const {
  const std::size_t start = q - runBehind_[q];
  const std::size_t runAtQ = std::min<std::size_t>(runAhead_[q], limit);
  std::size_t length = run;
  if (runAtQ < run) {
    if (run - runAtQ <= runBehind_[q] && i - (q - (run - runAtQ)) <= kWindow) {
      q -= run - runAtQ;  // the position whose run is r long
      length = run + MatchLength(data + q + run, data + i + run, limit - run);
    } else {
      // The run is shorter than r: its oldest position in the window
      // matches the most.
      q = i > kWindow ? std::max(start, i - kWindow) : start;
      length = std::min<std::size_t>(runAhead_[q], limit);
    }
  } else if (runAtQ == run) {
    length = run + MatchLength(data + q + run, data + i + run, limit - run);
  }
  if (length > best) {
    best = length;
    bestDistance = i - q;
    if (length == limit) return -1;
  }
  // On past the run's start, whose chain link is valid only inside the
  // window.
  if (start + kWindow < i || start == 0) return -1;
  return previous_[start % kWindow];
}

bool LzEncoder::FindMatches(std::span<const std::uint8_t> input, std::size_t literalsBefore, const std::stop_token& stop) {
  const std::uint8_t* data = input.data();
  const std::size_t n = input.size();
  std::fill(head_.get(), head_.get() + kKeys, -1);
  for (std::size_t i = n; i-- > 0;) {
    runAhead_[i] = i + 1 < n && data[i + 1] == data[i] ? static_cast<std::uint8_t>(std::min(runAhead_[i + 1] + 1, 255)) : 1;
  }
  for (std::size_t i = 0; i < n; ++i) {
    runBehind_[i] = i > 0 && data[i - 1] == data[i] ? static_cast<std::uint16_t>(std::min(runBehind_[i - 1] + 1, 65535)) : 0;
  }
  std::size_t carried = 0;  // the previous position's match, one byte shorter
  std::size_t carriedDistance = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % kStopCheckSpan == 0 && stop.stop_requested()) return false;
    longest_[i] = 0;
    if (i + kMinLength > n) break;
    const unsigned key = Key(data + i);
    const std::size_t limit = std::min(kMaxLength, n - i);
    // The previous position's match goes on at least one byte shorter at the
    // same distance, and often just as long: in runs and repeated rows this
    // ends the search before the chain is walked.
    std::size_t best = 0;
    std::size_t bestDistance = 0;
    if (carried > kMinLength) {
      best = MatchLength(data + i - carriedDistance, data + i, limit);
      bestDistance = carriedDistance;
    }
    if (best < limit) {
      const std::size_t run = std::min<std::size_t>(runAhead_[i], limit);
      std::int32_t candidate = head_[key];
      for (int steps = 0; candidate >= 0 && i - static_cast<std::size_t>(candidate) <= kWindow && steps < kChainLimit; ++steps) {
        const auto q = static_cast<std::size_t>(candidate);
        if (run >= kMinLength) {
          candidate = RunCandidate(data, i, q, run, limit, best, bestDistance);
          continue;
        }
        // Only a candidate that also matches at the current best length can
        // beat it.
        if (best == 0 || data[q + best] == data[i + best]) {
          const std::size_t length = MatchLength(data + q, data + i, limit);
          if (length > best) {
            best = length;
            bestDistance = i - q;
            if (length == limit) break;
          }
        }
        candidate = previous_[q % kWindow];
      }
    }
    previous_[i % kWindow] = head_[key];
    head_[key] = static_cast<std::int32_t>(i);
    carried = best;
    carriedDistance = bestDistance;
    if (i < literalsBefore || best < kMinLength) continue;
    longest_[i] = static_cast<std::uint8_t>(best);
    distance_[i] = static_cast<std::uint16_t>(bestDistance);
  }
  return true;
}

void LzEncoder::Parse(std::size_t n) {
  cost_[n] = 0;
  for (std::size_t i = n; i-- > 0;) {
    const std::uint32_t literal = kLiteralBits + cost_[i + 1];
    const std::size_t length = longest_[i];
    const std::uint32_t reference = length >= kMinLength ? kReferenceBits + cost_[i + length] : UINT32_MAX;
    takeMatch_[i] = reference < literal ? 1 : 0;
    cost_[i] = std::min(literal, reference);
  }
}

LzEncoder::Result LzEncoder::Encode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
                                    bool avoidMarker, const std::stop_token& stop) {
  Result result;
  if (input.size() > capacity_ || output.size() < LzEncodedBound(input.size())) {
    result.fits = false;
    return result;
  }
  const std::uint8_t* data = input.data();
  const std::size_t n = input.size();
  // A record that starts with the marker keeps it as four literals, so the
  // stream carries it at its bytes 1 to 4.
  const bool leadingMarker = n >= 4 && std::equal(kMarker.begin(), kMarker.end(), data);
  if (!FindMatches(input, leadingMarker ? 4 : 0, stop)) {
    result.stopped = true;
    return result;
  }
  Parse(n);

  // Bit t of `variant` changes token t (see the top of the file).
  auto form = [&](std::size_t pos, unsigned variant) {
    Group group;
    unsigned flags = 0;
    group.size = 1;
    for (unsigned t = 0; t < 8 && pos + group.consumed < n; ++t) {
      const std::size_t at = pos + group.consumed;
      const Token longest = longest_[at] >= kMinLength ? Token{longest_[at], distance_[at]} : Token{};
      Token token = takeMatch_[at] != 0 ? longest : Token{};
      if ((variant >> t) & 1u) {
        if (token.length > kMinLength) token.length -= 1;
        else if (token.length == kMinLength) token = Token{};
        else token = longest;
      }
      if (token.length == 1) {
        flags |= 0x80u >> t;
        group.bytes[group.size++] = data[at];
      } else {
        const auto word = static_cast<std::uint32_t>(((token.length - kMinLength) << kLzLengthShift) | (kWindow - token.distance));
        StoreU16(group.bytes.data() + group.size, word);
        group.size += 2;
      }
      group.consumed += token.length;
    }
    group.bytes[0] = static_cast<std::uint8_t>(flags);
    return group;
  };

  std::size_t pos = 0;
  std::size_t size = 0;
  while (pos < n) {
    const std::span<const std::uint8_t> written = output.first(size);
    Group group = form(pos, 0);
    if (avoidMarker && FormsMarker(written, group)) {
      bool found = false;
      for (unsigned variant = 1; variant < 256 && !found; ++variant) {
        Group other = form(pos, variant);
        if (!FormsMarker(written, other)) {
          group = other;
          found = true;
        }
      }
      if (!found) result.markerFree = false;
    }
    std::copy_n(group.bytes.begin(), group.size, output.begin() + static_cast<std::ptrdiff_t>(size));
    size += group.size;
    pos += group.consumed;
  }
  result.size = size;
  return result;
}

LzEncoded LzEncode(std::span<const std::uint8_t> input, bool avoidMarker) {
  LzEncoder encoder(input.size());
  LzEncoded encoded;
  encoded.bytes.resize(LzEncodedBound(input.size()));
  const LzEncoder::Result result = encoder.Encode(input, encoded.bytes, avoidMarker);
  encoded.bytes.resize(result.size);
  encoded.markerFree = result.markerFree;
  return encoded;
}

}  // namespace pallimor
