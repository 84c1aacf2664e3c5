/*
 * Turns images into compressed chunks and joins chunks into archives of either layout, wholly in
 * memory. The overloads taking images run each one through MakeRecord, where StoredPalette lays
 * out the palette, then through CompressRecord, and pass the result to the overload taking chunks.
 * RandomImage supplies images for that path, while HeaderOnlyChunk makes a chunk that bypasses the
 * compressor. The functions share no state.
 */
#include "archive_builder/archive_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "archive/archive_writer.h"
#include "archive/format.h"
#include "archive/image_record.h"
#include "archive/lz_codec.h"

namespace pallimor::builder {

namespace {

void PutU16(Bytes& bytes, std::size_t at, std::size_t value) { StoreU16(bytes.data() + at, static_cast<std::uint32_t>(value)); }

std::vector<Bytes> CompressAll(const std::vector<Image>& images) {
  std::vector<Bytes> chunks;
  chunks.reserve(images.size());
  for (const Image& image : images) chunks.push_back(CompressRecord(MakeRecord(image)));
  return chunks;
}

}  // namespace

Bytes StoredPalette(const Palette& palette) {
  Bytes stored(kPaletteBytes);
  // Entry 8 lands in slot 16: its B, G, R, A at palette bytes 32 to 35 become R, G, B, A at stored
  // bytes 64 to 67.
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    const std::size_t s = StoredEntryFor(e);  // the exchange is its own inverse
    stored[4 * s + 0] = palette[4 * e + 2];
    stored[4 * s + 1] = palette[4 * e + 1];
    stored[4 * s + 2] = palette[4 * e + 0];
    stored[4 * s + 3] = palette[4 * e + 3];
  }
  return stored;
}

Bytes MakeRecord(const Image& image) {
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  Bytes record(kRecordPixelOffset + width * height, 0);
  std::copy(kMarker.begin(), kMarker.end(), record.begin());
  PutU16(record, kRecordWidthOffset, width);
  PutU16(record, kRecordHeightOffset, height);
  const Bytes stored = StoredPalette(image.palette);
  std::copy(stored.begin(), stored.end(), record.begin() + kRecordPaletteOffset);
  std::size_t out = kRecordPixelOffset;
  // Each strip is written for the full height before the next one starts. At width 200 and height
  // 150 the first strip takes 128 * 150 = 19200 bytes, so the second, 72 wide, starts at 1152 +
  // 19200 = 20352.
  for (std::size_t x0 = 0; x0 < width; x0 += kStripWidth) {
    const std::size_t stripWidth = std::min<std::size_t>(kStripWidth, width - x0);
    for (std::size_t y = 0; y < height; ++y) {
      std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(y * width + x0), stripWidth,
                  record.begin() + static_cast<std::ptrdiff_t>(out));
      out += stripWidth;
    }
  }
  return record;
}

Bytes CompressRecord(const Bytes& record) {
  LzEncoded encoded = LzEncode(record, true);
  // A marker left in the stream would split the chunk in a concatenated archive, so no such chunk
  // is returned.
  if (!encoded.markerFree) throw std::runtime_error("record holds a marker the encoder cannot keep out");
  return std::move(encoded.bytes);
}

// The layouts are ArchiveWriter's, with the chunks taken as they stand.
Bytes BuildTableArchive(const std::vector<Bytes>& chunks) {
  ArchiveWriter writer;
  writer.Begin(Layout::kTable);
  for (const Bytes& chunk : chunks) {
    // An empty chunk gets 1, and the mask keeps the word's top byte, byte 7 of the entry, zero.
    writer.AddChunk(chunk, TableEntry{0, static_cast<std::uint32_t>(std::max<std::size_t>(chunk.size(), 1) & 0xFFFFFF)});
  }
  writer.FinishUnchecked();
  return {writer.bytes().begin(), writer.bytes().end()};
}

Bytes BuildConcatenatedArchive(const std::vector<Bytes>& chunks) {
  ArchiveWriter writer;
  writer.Begin(Layout::kConcatenated);
  for (const Bytes& chunk : chunks) writer.AddChunk(chunk);
  writer.FinishUnchecked();
  return {writer.bytes().begin(), writer.bytes().end()};
}

Bytes BuildTableArchive(const std::vector<Image>& images) { return BuildTableArchive(CompressAll(images)); }
Bytes BuildConcatenatedArchive(const std::vector<Image>& images) {
  return BuildConcatenatedArchive(CompressAll(images));
}

Image RandomImage(std::mt19937& rng, int width, int height, bool partialAlpha) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::uniform_int_distribution<int> byte(0, 255);
  // Bands of rows: flat, gradient or noise, as drawn images mix them.
  int y = 0;
  while (y < height) {
    const int band = std::min(height - y, 1 + byte(rng) % 64);
    const int kind = byte(rng) % 3;
    // Drawn for gradient and noise bands too; skipping it there would shift the later draws and
    // change the image a seed gives.
    const auto flat = static_cast<std::uint8_t>(byte(rng));
    for (int row = y; row < y + band; ++row) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t value = flat;
        if (kind == 1) value = static_cast<std::uint8_t>((x + row) & 0xFF);
        if (kind == 2) value = static_cast<std::uint8_t>(byte(rng));
        image.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = value;
      }
    }
    y += band;
  }
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    for (std::size_t c = 0; c < 3; ++c) image.palette[4 * e + c] = static_cast<std::uint8_t>(byte(rng));
    std::uint8_t alpha = 0x80;
    if (partialAlpha) {
      static constexpr std::uint8_t kChoices[] = {0, 127, 0x80, 0xFF};
      // Every fourth entry gets 1 to 126 (1 + 0 to 125), so the palette is certain to hold partial
      // alpha; the rest pick from the fixed choices.
      alpha = e % 4 == 0 ? static_cast<std::uint8_t>(1 + byte(rng) % 126) : kChoices[byte(rng) % 4];
    }
    image.palette[4 * e + 3] = alpha;
  }
  return image;
}

Bytes HeaderOnlyChunk(int width, int height) {
  Bytes header(kRecordHeightOffset + 2, 0);
  std::copy(kMarker.begin(), kMarker.end(), header.begin());
  PutU16(header, kRecordWidthOffset, static_cast<std::size_t>(width));
  PutU16(header, kRecordHeightOffset, static_cast<std::size_t>(height));
  return LiteralStream(header);
}

Bytes LiteralStream(const Bytes& data) {
  Bytes stream;
  // 34 bytes give four full groups and one of 2, 39 bytes in all. A short last group keeps the
  // flag 0xFF: decoding ends with the input, before the spare bits are used. Empty data gives an
  // empty stream.
  for (std::size_t i = 0; i < data.size(); i += 8) {
    stream.push_back(0xFF);
    const std::size_t n = std::min<std::size_t>(8, data.size() - i);
    stream.insert(stream.end(), data.begin() + static_cast<std::ptrdiff_t>(i), data.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  return stream;
}

}  // namespace pallimor::builder
