#include "greedy_lz_encode.h"

#include <algorithm>
#include <array>
#include <cstring>

// The greedy encoder the bundled samples were made with before the
// price-based parse: kept here only as the yardstick for archive sizes.
//
// A greedy encoder over hash chains of two-byte keys, working one group of
// eight tokens (one flag byte) at a time. When the marker "TM++" must be
// kept out of the stream, a group whose bytes would form it (also across the
// previous group's last bytes) is formed again with some of its references
// shortened or turned into literals, which changes the flag byte, the
// reference words and where the following tokens fall.

namespace pallimor::bench {

namespace {

constexpr std::size_t kWindow = 1024;
constexpr std::size_t kMinLength = 2;
constexpr std::size_t kMaxLength = 65;
constexpr int kChainLimit = 64;
constexpr std::array<std::uint8_t, 4> kMarker = {'T', 'M', '+', '+'};

struct Token {
  std::size_t length = 1;    // 1: literal
  std::size_t distance = 0;  // references only
};

class MatchFinder {
 public:
  explicit MatchFinder(std::span<const std::uint8_t> data) : data_(data), head_(65536, -1), previous_(data.size(), -1) {}

  // Adds every position below `end` to the chains.
  void InsertUpTo(std::size_t end) {
    for (; inserted_ < end && inserted_ + 1 < data_.size(); ++inserted_) {
      const unsigned key = Key(inserted_);
      previous_[inserted_] = head_[key];
      head_[key] = static_cast<std::int64_t>(inserted_);
    }
  }

  // The longest match at `pos` (nearest on ties), or a literal.
  Token Longest(std::size_t pos) {
    InsertUpTo(pos);
    Token best;
    if (pos + kMinLength > data_.size()) return best;
    const std::size_t limit = std::min(kMaxLength, data_.size() - pos);
    std::int64_t candidate = head_[Key(pos)];
    // A group formed again may find positions it inserted on the way
    // further on: the chain runs from the newest, so skip them.
    while (candidate >= static_cast<std::int64_t>(pos)) candidate = previous_[static_cast<std::size_t>(candidate)];
    for (int steps = 0; candidate >= 0 && steps < kChainLimit; ++steps) {
      const auto q = static_cast<std::size_t>(candidate);
      if (pos - q > kWindow) break;
      std::size_t length = 0;
      while (length < limit && data_[q + length] == data_[pos + length]) ++length;
      if (length > best.length && length >= kMinLength) {
        best = {length, pos - q};
        if (length == limit) break;
      }
      candidate = previous_[q];
    }
    return best;
  }

 private:
  unsigned Key(std::size_t pos) const { return static_cast<unsigned>(data_[pos]) | (static_cast<unsigned>(data_[pos + 1]) << 8); }

  std::span<const std::uint8_t> data_;
  std::vector<std::int64_t> head_;
  std::vector<std::int64_t> previous_;
  std::size_t inserted_ = 0;
};

struct Group {
  std::array<std::uint8_t, 17> bytes{};
  std::size_t size = 0;
  std::size_t consumed = 0;  // input bytes the group covers
};

// Forms the group that starts at input position `pos`. Bit t of `variant`
// weakens token t: a reference is shortened by one byte, or becomes a
// literal when it is two bytes long.
Group FormGroup(MatchFinder& finder, std::span<const std::uint8_t> data, std::size_t pos, unsigned variant,
                std::size_t literalsBefore) {
  Group group;
  unsigned flags = 0;
  group.size = 1;
  for (unsigned t = 0; t < 8 && pos + group.consumed < data.size(); ++t) {
    const std::size_t at = pos + group.consumed;
    Token token = at < literalsBefore ? Token{} : finder.Longest(at);
    if ((variant >> t) & 1u) token = token.length > kMinLength ? Token{token.length - 1, token.distance} : Token{};
    if (token.length == 1) {
      flags |= 0x80u >> t;
      group.bytes[group.size++] = data[at];
    } else {
      const auto word = static_cast<unsigned>(((token.length - 2) << 10) | (kWindow - token.distance));
      group.bytes[group.size++] = static_cast<std::uint8_t>(word & 0xFF);
      group.bytes[group.size++] = static_cast<std::uint8_t>(word >> 8);
    }
    group.consumed += token.length;
  }
  group.bytes[0] = static_cast<std::uint8_t>(flags);
  return group;
}

// True when the stream's last three bytes followed by the group hold the
// marker anywhere but at stream position 1.
bool FormsMarker(const std::vector<std::uint8_t>& stream, const Group& group) {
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

LzEncoded GreedyLzEncode(std::span<const std::uint8_t> input, bool avoidMarker) {
  LzEncoded encoded;
  encoded.bytes.reserve(input.size() + input.size() / 8 + 16);
  MatchFinder finder(input);
  // A record that starts with the marker keeps it as four literals, so the
  // stream carries it at its bytes 1 to 4.
  const bool leadingMarker = input.size() >= 4 && std::equal(kMarker.begin(), kMarker.end(), input.begin());
  const std::size_t literalsBefore = leadingMarker ? 4 : 0;

  std::size_t pos = 0;
  while (pos < input.size()) {
    Group group = FormGroup(finder, input, pos, 0, literalsBefore);
    if (avoidMarker && FormsMarker(encoded.bytes, group)) {
      bool found = false;
      for (unsigned variant = 1; variant < 256 && !found; ++variant) {
        Group other = FormGroup(finder, input, pos, variant, literalsBefore);
        if (!FormsMarker(encoded.bytes, other)) {
          group = other;
          found = true;
        }
      }
      if (!found) encoded.markerFree = false;
    }
    encoded.bytes.insert(encoded.bytes.end(), group.bytes.begin(), group.bytes.begin() + static_cast<std::ptrdiff_t>(group.size));
    pos += group.consumed;
  }
  return encoded;
}

}  // namespace pallimor::bench
