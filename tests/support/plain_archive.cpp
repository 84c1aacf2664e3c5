/*
 * Builds sample images and encodes them step by step into the bytes a test feeds in or expects
 * back. An Image becomes a record, the record a token stream through StreamWriter, and one or more
 * streams become an archive in either of two layouts; IndexedBmp turns the same Image into the
 * expected output file. The functions share no state, so each stage can also be used by itself.
 * Input that breaks a layout's rules throws std::logic_error in the steps that check it.
 */
#include "support/plain_archive.h"

#include <stdexcept>

namespace pallimor::plain {

namespace {

// Writes over bytes that must exist already: at() throws past the end. Bits above the sixteenth
// are dropped.
void Put16(Bytes& bytes, std::size_t at, std::size_t value) {
  bytes.at(at) = static_cast<std::uint8_t>(value % 256);
  bytes.at(at + 1) = static_cast<std::uint8_t>(value / 256 % 256);
}

// Two 16-bit halves, the low one first: 0x00012345 becomes 45 23 01 00.
void Put32(Bytes& bytes, std::size_t at, std::size_t value) {
  Put16(bytes, at, value % 65536);
  Put16(bytes, at + 2, value / 65536);
}

// Tokens with their flags: one flag byte before every eight tokens, its
// high bit for the first.
class StreamWriter {
 public:
  // The flag goes first, because Flag may have to append a new flag byte ahead of this token's
  // data.
  void Literal(std::uint8_t byte) {
    Flag(true);
    stream_.push_back(byte);
  }
  // A reference of `length` bytes (2 to 65) `distance` bytes back (1 to 1024).
  void Reference(std::size_t length, std::size_t distance) {
    if (length < 2 || length > 65 || distance < 1 || distance > 1024) throw std::logic_error("no such reference");
    Flag(false);
    // The upper six bits hold the length less 2, the lower ten the distance counted down from
    // 1024. Length 5 at distance 1 is 3 * 1024 + 1023 = 4095, stored as FF 0F; distance 1024 gives
    // 0 in the lower bits. The largest word, for length 65 at distance 1, is 65535 and just fits.
    const std::size_t word = (length - 2) * 1024 + (1024 - distance) % 1024;
    stream_.push_back(static_cast<std::uint8_t>(word % 256));
    stream_.push_back(static_cast<std::uint8_t>(word / 256));
  }
  // Moves the stream out, so the writer is finished after this call.
  Bytes Take() { return std::move(stream_); }

 private:
  void Flag(bool literal) {
    // The flag byte is appended as zero and filled in later through flagAt_, as its tokens arrive.
    if (used_ == 8) {
      flagAt_ = stream_.size();
      stream_.push_back(0);
      used_ = 0;
    }
    // A third token that is a literal sets 0x80 >> 2 = 0x20; a reference leaves its bit 0.
    if (literal) stream_[flagAt_] = static_cast<std::uint8_t>(stream_[flagAt_] | (0x80 >> used_));
    ++used_;
  }

  Bytes stream_;
  std::size_t flagAt_ = 0;
  // Starting at 8 makes the first token open a flag byte, while a writer without tokens yields an
  // empty stream.
  int used_ = 8;
};

}  // namespace

Image SampleImage(int width, int height, int seed) {
  Image image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y) {
    // Integer halves: at width 5 only columns 0 and 1 belong to the left half.
    for (int x = 0; x < width; ++x)
      image.pixels.push_back(static_cast<std::uint8_t>(x < width / 2 ? y + seed : x * 3 + y + seed));
  }
  for (std::size_t e = 0; e < image.colours.size(); ++e) {
    image.colours[e] = {static_cast<std::uint8_t>(e + static_cast<std::size_t>(seed)), static_cast<std::uint8_t>(e * 5),
                        static_cast<std::uint8_t>(255 - e), 0x80};
  }
  return image;
}

std::size_t StoredPosition(std::size_t index) {
  // Index 10 is in block 1 and goes to 18; index 18 is in block 2 and goes to 10. The exchange is
  // its own inverse, so the same function maps either way.
  const std::size_t block = index / 8 % 4;  // of the four in its 32
  if (block == 1) return index + 8;
  if (block == 2) return index - 8;
  return index;
}

Bytes StoredPalette(const Colours& colours) {
  Bytes stored(1024, 0);
  for (std::size_t i = 0; i < 256; ++i) {
    const std::size_t at = 4 * StoredPosition(i);
    stored[at + 0] = colours[i].red;
    stored[at + 1] = colours[i].green;
    stored[at + 2] = colours[i].blue;
    stored[at + 3] = colours[i].alpha;
  }
  return stored;
}

Bytes Record(const Image& image, const Bytes& trailing) {
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  // The strips below index pixels by y * width + x, which is only in range when this holds.
  if (image.pixels.size() != width * height) throw std::logic_error("pixels do not match the size");
  Bytes record(1152, 0);
  record[0] = 'T';
  record[1] = 'M';
  record[2] = '+';
  record[3] = '+';
  Put16(record, 28, width);
  Put16(record, 32, height);
  const Bytes palette = StoredPalette(image.colours);
  for (std::size_t i = 0; i < palette.size(); ++i) record[128 + i] = palette[i];
  for (std::size_t left = 0; left < width; left += 128) {
    // The last strip may be narrower and is not padded: width 200 gives columns 0 to 127, then 128
    // to 199.
    const std::size_t right = left + 128 < width ? left + 128 : width;
    for (std::size_t y = 0; y < height; ++y) {
      for (std::size_t x = left; x < right; ++x) record.push_back(image.pixels[y * width + x]);
    }
  }
  record.insert(record.end(), trailing.begin(), trailing.end());
  return record;
}

Bytes LiteralStream(const Bytes& data) {
  StreamWriter writer;
  for (const std::uint8_t byte : data) writer.Literal(byte);
  return writer.Take();
}

Bytes RunStream(const Bytes& data) {
  StreamWriter writer;
  std::size_t i = 0;
  while (i < data.size()) {
    // Counts how many bytes from i on equal the one before i, so a run's first byte is itself a
    // literal. Five equal bytes become a literal and a reference of 4. A single repeat stays a
    // literal, as the shortest reference is 2; 67 equal bytes become a literal, a reference of 65
    // and another literal.
    std::size_t run = 0;
    while (i > 0 && i + run < data.size() && run < 65 && data[i + run] == data[i - 1]) ++run;
    if (run >= 2) {
      writer.Reference(run, 1);
      i += run;
    } else {
      writer.Literal(data[i]);
      ++i;
    }
  }
  return writer.Take();
}

Bytes TableArchive(const std::vector<Bytes>& chunks) {
  const std::size_t count = chunks.size();
  std::size_t tableSize = 4 + 8 * count;
  // Even with no chunk or one, the table must reach past the word at offset 12.
  if (tableSize < 16) tableSize = 16;
  std::size_t chunksSize = 0;
  for (const Bytes& chunk : chunks) chunksSize += chunk.size();
  // Filling zeros go between the table and the chunks, so that the last chunk ends with the file.
  // One chunk of 20 bytes has a table of 16 and starts at 64 - 20 = 44.
  const std::size_t first = tableSize + chunksSize < 64 ? 64 - chunksSize : tableSize;
  Bytes archive(first, 0);
  Put32(archive, 0, count);
  if (count < 2) Put32(archive, 12, 1);
  std::size_t offset = first;
  for (std::size_t k = 0; k < count; ++k) {
    Put32(archive, 4 + 8 * k, offset);  // 24 bits of offset; byte 7 stays 0
    // An empty chunk is listed with length 1 but adds no bytes, so the next entry has the same
    // offset.
    Put32(archive, 8 + 8 * k, chunks[k].empty() ? 1 : chunks[k].size());
    offset += chunks[k].size();
  }
  for (const Bytes& chunk : chunks) archive.insert(archive.end(), chunk.begin(), chunk.end());
  return archive;
}

Bytes ConcatenatedArchive(const std::vector<Bytes>& chunks) {
  Bytes archive;
  for (const Bytes& chunk : chunks) {
    if (chunk.size() < 5 || chunk[1] != 'T' || chunk[2] != 'M' || chunk[3] != '+' || chunk[4] != '+') {
      throw std::logic_error("a chunk of the concatenated layout starts one byte before \"TM++\"");
    }
    archive.insert(archive.end(), chunk.begin(), chunk.end());
  }
  if (archive.size() < 64) {
    // The flag byte marks up to eight bytes after it as literals.
    archive.push_back(0xFF);
    archive.resize(64, 0);
  }
  return archive;
}

Bytes ColourTable(const Colours& colours) {
  Bytes table;
  for (const Colour& c : colours) table.insert(table.end(), {c.blue, c.green, c.red, c.alpha});
  return table;
}

Bytes IndexedBmp(const Image& image) {
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  // Width 5 needs 3 bytes; the outer remainder turns the 4 of a width such as 8 into 0.
  const std::size_t pad = (4 - width % 4) % 4;
  Bytes file(54, 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, 54 + 1024 + height * (width + pad));
  Put32(file, 10, 54 + 1024);
  Put32(file, 14, 40);
  Put32(file, 18, width);
  Put32(file, 22, height);
  Put16(file, 26, 1);
  Put16(file, 28, 8);
  Put32(file, 46, 256);
  const Bytes table = ColourTable(image.colours);
  file.insert(file.end(), table.begin(), table.end());
  // Tests before it decrements, so the unsigned y runs from height - 1 down to 0 and a height of 0
  // writes no row.
  for (std::size_t y = height; y-- > 0;) {
    const auto row = image.pixels.begin() + static_cast<std::ptrdiff_t>(y * width);
    file.insert(file.end(), row, row + static_cast<std::ptrdiff_t>(width));
    file.insert(file.end(), image.pixels.begin(), image.pixels.begin() + static_cast<std::ptrdiff_t>(pad));
  }
  return file;
}

}  // namespace pallimor::plain
