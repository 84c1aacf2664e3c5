#pragma once
// Compressed chunks made token by token to a chosen mix, for the benchmarks:
// what the decoder meets is set directly (the share of literals, how the
// reference lengths spread, how far back references go) rather than left to
// the encoder's choices on some picture.

#include <random>

#include "archive_builder/archive_builder.h"

namespace pallimor::builder {

struct TokenMixShape {
  double literalShare = 0.58;  // of all tokens
  // Reference lengths 2 to 64 spread geometrically: each length this many
  // times as frequent as the one before (1: all alike; near 0: almost all 2).
  double lengthRatio = 0.88;
  double longestShare = 0.027;  // of the references, at the longest length (65)
  // References go uniformly from distanceLow to distanceHigh bytes back
  // (128 and 128: the row above in a strip).
  int distanceLow = 128;
  int distanceHigh = 128;
};

// A chunk whose record is an image of `width` x `height` (its header and
// palette as literals, then its pixels made by tokens of `shape`), and that
// record. No reference reaches before the record's start; a reference that
// would run past the record's end is cut to fit.
struct TokenMixChunk {
  Bytes chunk;
  Bytes record;
};
TokenMixChunk MakeTokenMixChunk(std::mt19937& rng, const TokenMixShape& shape, int width, int height);

}  // namespace pallimor::builder
