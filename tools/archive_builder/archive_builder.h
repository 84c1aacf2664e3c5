#pragma once
// Builds GRP archives in memory for the tests, benchmarks, fuzzers and the
// sample tool: image records, both layouts, from images or raw chunks.

#include <cstdint>
#include <random>
#include <vector>

#include "archive/palette.h"

namespace pallimor::builder {

using Bytes = std::vector<std::uint8_t>;

struct Image {
  int width = 0;
  int height = 0;
  Bytes pixels;     // width * height palette indices, row-major, top row first
  Palette palette{};  // in the program's order: index order, B, G, R, A
};

// The stored form of a palette: entry blocks 8-15 and 16-23 of every 32
// exchanged, each entry R, G, B, A.
Bytes StoredPalette(const Palette& palette);

// An uncompressed image record: "TM++" at 0, width at 28, height at 32,
// stored palette at 128, pixels in 128-column strips at 1152.
Bytes MakeRecord(const Image& image);

// Compressed chunks (LzEncode with the marker kept out of the stream).
Bytes CompressRecord(const Bytes& record);

// Table layout: count, 8-byte entries (24-bit offset, byte 7 zero, second
// word = chunk length or 1 when zero), then the chunks.
Bytes BuildTableArchive(const std::vector<Bytes>& chunks);
// Concatenated layout: the chunks back to back, padded to 64 bytes at least.
Bytes BuildConcatenatedArchive(const std::vector<Bytes>& chunks);

Bytes BuildTableArchive(const std::vector<Image>& images);
Bytes BuildConcatenatedArchive(const std::vector<Image>& images);

// Random images: flat areas, gradients and noise mixed; `partialAlpha` gives
// the palette some entries with alpha 1 to 126, otherwise every alpha is 0x80.
Image RandomImage(std::mt19937& rng, int width, int height, bool partialAlpha = false);
// A chunk whose record holds only "TM++", the width and the height (34
// bytes as literals): the rest of the record is missing.
Bytes HeaderOnlyChunk(int width, int height);

// A stream of literals only: flag byte 0xFF before every 8 bytes.
Bytes LiteralStream(const Bytes& data);

}  // namespace pallimor::builder
