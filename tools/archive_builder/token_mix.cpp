/*
 * Builds a random compressed chunk and the record it expands to, side by side. A blank record sets
 * the target size and supplies the leading bytes, which go out as literals. Random literals and
 * references then follow until the record reaches that size. Each token is appended to both
 * outputs at once, so the growing record serves as loop counter and as the source for references.
 */
#include "archive_builder/token_mix.h"

#include <algorithm>
#include <cmath>

#include "archive/format.h"

namespace pallimor::builder {

namespace {

// Appends tokens to a stream, a flag byte before every eight, and writes
// what they expand to into the record.
class TokenWriter {
 public:
  TokenWriter(Bytes& stream, Bytes& record) : stream_(stream), record_(record) {}

  void Literal(std::uint8_t byte) {
    Flag(true);
    stream_.push_back(byte);
    record_.push_back(byte);
  }

  // The distance must be at least 1 and no more than the bytes already in the record.
  void Reference(std::size_t distance, std::size_t length) {
    Flag(false);
    // Distance 128 and length 5 give (3 << 10) | 896 = 0x0F80, stored as 80 0F.
    const auto word = static_cast<unsigned>(((length - kLzMinLength) << kLzLengthShift) | (kLzWindow - distance));
    stream_.push_back(static_cast<std::uint8_t>(word & 0xFF));
    stream_.push_back(static_cast<std::uint8_t>(word >> 8));
    // Copying bytewise lets a reference overlap its own output: distance 1 repeats the last byte.
    for (std::size_t c = 0; c < length; ++c) record_.push_back(record_[record_.size() - distance]);
  }

 private:
  void Flag(bool literal) {
    if (mask_ == 0) {
      // Kept as an index because later appends may reallocate the stream.
      flagAt_ = stream_.size();
      stream_.push_back(0);
      mask_ = 0x80;
    }
    if (literal) stream_[flagAt_] = static_cast<std::uint8_t>(stream_[flagAt_] | mask_);
    mask_ >>= 1;
  }

  Bytes& stream_;
  Bytes& record_;
  std::size_t flagAt_ = 0;
  unsigned mask_ = 0;
};

}  // namespace

TokenMixChunk MakeTokenMixChunk(std::mt19937& rng, const TokenMixShape& shape, int width, int height) {
  Image header = RandomImage(rng, 1, 1);
  header.width = width;
  header.height = height;
  header.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  const Bytes blank = MakeRecord(header);

  // Weights of the lengths 2 to 65.
  std::vector<double> weights;
  double geometric = 1;
  for (std::size_t length = kLzMinLength; length < kLzMaxLength; ++length, geometric *= shape.lengthRatio) {
    weights.push_back(geometric);
  }
  double sum = 0;
  for (double w : weights) sum += w;
  // Scaled to total 1 - longestShare, so the weight appended next is exactly the longest length's
  // probability.
  for (double& w : weights) w *= (1 - shape.longestShare) / sum;
  weights.push_back(shape.longestShare);
  std::discrete_distribution<std::size_t> lengthIndex(weights.begin(), weights.end());
  std::uniform_int_distribution<int> distance(shape.distanceLow, shape.distanceHigh);
  std::bernoulli_distribution literal(shape.literalShare);
  std::uniform_int_distribution<int> byte(0, 255);

  TokenMixChunk made;
  made.record.reserve(blank.size());
  TokenWriter writer(made.chunk, made.record);
  for (std::size_t at = 0; at < kRecordPixelOffset; ++at) writer.Literal(blank[at]);
  while (made.record.size() < blank.size()) {
    if (literal(rng)) {
      writer.Literal(static_cast<std::uint8_t>(byte(rng)));
      continue;
    }
    const std::size_t left = blank.size() - made.record.size();
    const std::size_t length = std::min(kLzMinLength + lengthIndex(rng), left);
    // With one byte left no reference fits, so a literal fills it.
    if (length < kLzMinLength) {
      writer.Literal(static_cast<std::uint8_t>(byte(rng)));
      continue;
    }
    writer.Reference(static_cast<std::size_t>(distance(rng)), length);
  }
  return made;
}

}  // namespace pallimor::builder
