/*
 * Assembles whole PNG and BMP files in memory by appending bytes in file order. The PNG builders
 * that carry pixels lay out their rows first, each led by a filter byte, and one shared assembler
 * then writes the signature, the header, the caller's chunks, the pixel data and the end chunk.
 * The BMP builder works out its sizes up front, because its header precedes the pixels. Callers
 * must pass as many indices or RGBA bytes as width and height call for.
 */
#include "image_files.h"

#include <array>
#include <cstring>

namespace pallimor::testkit {

namespace {

void PutBigEndian(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Writes the lowest `bytes` bytes of the value, at most 4, and drops the rest: 40 in 4 bytes gives
// 28 00 00 00.
void PutLittleEndian(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The subtraction makes a mask of all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The length counts the data alone, while the CRC covers type and data. The type's place is kept
// as an index, since the inserts may move the buffer. Exactly four bytes of `type` are read, so it
// needs no terminator.
void PutChunk(Bytes& png, const char* type, const Bytes& data) {
  PutBigEndian(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  PutBigEndian(png, Crc32(png.data() + typeAt, png.size() - typeAt));
}

// A zlib stream of one stored deflate block.
Bytes StoredZlib(const Bytes& raw) {
  Bytes z = {0x78, 0x01, 0x01};
  // A stored block gives its length in 16 bits and then the complement, so `raw` may hold at most
  // 65535 bytes. For 8 bytes this writes 08 00 F7 FF.
  PutLittleEndian(z, static_cast<std::uint32_t>(raw.size()), 2);
  PutLittleEndian(z, static_cast<std::uint32_t>(~raw.size() & 0xFFFF), 2);
  z.insert(z.end(), raw.begin(), raw.end());
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(z, (b << 16) | a);
  return z;
}

// `chunksBeforeData` alternates a four-byte type and that chunk's data. With no rows, IDAT is left
// out altogether.
Bytes Png(int width, int height, int depth, int colourType, const Bytes& filteredRows,
          const std::vector<Bytes>& chunksBeforeData) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  PutBigEndian(ihdr, static_cast<std::uint32_t>(width));
  PutBigEndian(ihdr, static_cast<std::uint32_t>(height));
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colourType), 0, 0, 0});
  PutChunk(png, "IHDR", ihdr);
  for (std::size_t i = 0; i + 1 < chunksBeforeData.size(); i += 2) {
    PutChunk(png, reinterpret_cast<const char*>(chunksBeforeData[i].data()), chunksBeforeData[i + 1]);
  }
  if (!filteredRows.empty()) PutChunk(png, "IDAT", StoredZlib(filteredRows));
  PutChunk(png, "IEND", {});
  return png;
}

Bytes Type(const char* name) { return Bytes(name, name + 4); }

}  // namespace

Bytes IndexedPng(int width, int height, int depth, const std::vector<std::uint8_t>& rows,
                 const std::vector<PngColour>& palette, const std::vector<std::uint8_t>& opacities) {
  // Rows are rounded up to whole bytes: 9 pixels of 2 bits are 18 bits, so 3 bytes.
  const std::size_t stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(depth) + 7) / 8;
  Bytes filtered;
  for (int y = 0; y < height; ++y) {
    filtered.push_back(0);  // filter type None
    Bytes row(stride, 0);
    for (int x = 0; x < width; ++x) {
      const std::size_t bit = static_cast<std::size_t>(x * depth);
      const std::uint8_t index = rows[static_cast<std::size_t>(y * width + x)];
      // The leftmost pixel takes the highest bits. At depth 2, pixel 5 starts at bit 10, so it
      // goes into byte 1 shifted left by 4. An index must fit in `depth` bits, or it would spill
      // into its neighbour.
      row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (index << (8 - depth - static_cast<int>(bit % 8))));
    }
    filtered.insert(filtered.end(), row.begin(), row.end());
  }
  Bytes plte;
  for (const PngColour& c : palette) plte.insert(plte.end(), {c.red, c.green, c.blue});
  std::vector<Bytes> chunks = {Type("PLTE"), plte};
  // tRNS has to come after PLTE and before the pixels. It may list fewer entries than the palette.
  if (!opacities.empty()) chunks.insert(chunks.end(), {Type("tRNS"), Bytes(opacities.begin(), opacities.end())});
  return Png(width, height, depth, 3, filtered, chunks);
}

Bytes RgbaPng(int width, int height, const std::vector<std::uint8_t>& rgba) {
  Bytes filtered;
  const auto stride = static_cast<std::size_t>(4 * width);
  for (int y = 0; y < height; ++y) {
    filtered.push_back(0);
    const auto* row = rgba.data() + static_cast<std::size_t>(y) * stride;
    filtered.insert(filtered.end(), row, row + stride);
  }
  return Png(width, height, 8, 6, filtered, {});
}

// A one-entry palette is written too, as colour type 3 requires one.
Bytes PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  return Png(static_cast<int>(width), static_cast<int>(height), 8, 3, {}, {Type("PLTE"), Bytes{0, 0, 0}});
}

Bytes IndexedBmp(int width, int height, const std::vector<std::uint8_t>& indices, const std::vector<std::uint8_t>& table,
                 bool topDown) {
  const auto stride = static_cast<std::size_t>((width + 3) / 4 * 4);
  const auto colours = static_cast<std::uint32_t>(table.size() / 4);
  const std::uint32_t pixelOffset = 14 + 40 + 4 * colours;
  // For 3 x 2 pixels and 2 colours the pixels start at 14 + 40 + 8 = 62 and the file is 62 + 2 * 4
  // = 70 bytes.
  const auto size = static_cast<std::uint32_t>(pixelOffset + stride * static_cast<std::size_t>(height));
  Bytes bmp = {'B', 'M'};
  PutLittleEndian(bmp, size, 4);
  PutLittleEndian(bmp, 0, 4);
  PutLittleEndian(bmp, pixelOffset, 4);
  PutLittleEndian(bmp, 40, 4);
  PutLittleEndian(bmp, static_cast<std::uint32_t>(width), 4);
  // A negative height marks rows stored top-down.
  PutLittleEndian(bmp, static_cast<std::uint32_t>(topDown ? -height : height), 4);
  PutLittleEndian(bmp, 1, 2);
  // This field lies at offset 28 and the compression at 30; image_reader_test.cpp overwrites both
  // by offset, so the order and widths above must stay.
  PutLittleEndian(bmp, 8, 2);
  PutLittleEndian(bmp, 0, 4);  // no compression
  PutLittleEndian(bmp, static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height)), 4);
  PutLittleEndian(bmp, 2835, 4);
  PutLittleEndian(bmp, 2835, 4);
  PutLittleEndian(bmp, colours, 4);
  PutLittleEndian(bmp, 0, 4);
  bmp.insert(bmp.end(), table.begin(), table.end());
  for (int r = 0; r < height; ++r) {
    // `indices` starts with the top row, so a bottom-up file takes its last row first.
    const int y = topDown ? r : height - 1 - r;
    const auto* row = indices.data() + static_cast<std::size_t>(y * width);
    bmp.insert(bmp.end(), row, row + width);
    bmp.insert(bmp.end(), stride - static_cast<std::size_t>(width), 0);
  }
  return bmp;
}

}  // namespace pallimor::testkit
