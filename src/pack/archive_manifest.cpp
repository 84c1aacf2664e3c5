/*
 * Copies out of the reader's index and a record buffer what an image's PNG file leaves out, so
 * that the record and its table entry can be described in full.
 */
#include "pack/archive_manifest.h"

#include <algorithm>
#include <utility>

#include "archive/format.h"
#include "archive/palette.h"

namespace pallimor::pack {

Manifest ManifestOfArchive(const ArchiveReader& reader, Layout layout) {
  Manifest manifest;
  manifest.layout = layout;
  manifest.headerHigh = reader.index().headerHigh;
  return manifest;
}

ManifestImage ManifestEntryOf(const ArchiveReader& reader, std::size_t k, const ImageResult& image,
                              std::span<const std::uint8_t> recordBuffer, std::string file) {
  ManifestImage entry;
  entry.file = std::move(file);
  entry.width = image.width;
  entry.height = image.height;
  entry.recordSize = image.record.size();
  entry.chunkLength = static_cast<std::size_t>(reader.index().ChunkLength(k));
  std::copy_n(recordBuffer.begin(), kRecordPaletteOffset, entry.header.begin());
  // The record keeps its colours in another order: StoredEntryFor(e) is the stored place of colour
  // e. The copy is therefore in index order, with the four bytes of each colour unchanged.
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    const std::uint8_t* stored = recordBuffer.data() + kRecordPaletteOffset + 4 * StoredEntryFor(e);
    std::copy_n(stored, 4, entry.palette.begin() + static_cast<std::ptrdiff_t>(4 * e));
  }
  const std::size_t pixelsEnd = kRecordPixelOffset + image.pixels.size();
  // Bytes behind the last pixel are kept as they are. A record that ends at or before pixelsEnd
  // leaves trailing empty.
  if (image.record.size() > pixelsEnd) {
    entry.trailing.assign(image.record.begin() + static_cast<std::ptrdiff_t>(pixelsEnd), image.record.end());
  }
  // Zero for the concatenated layout, which has no table.
  const TableEntry& table = reader.index().entries[k];
  entry.byte7 = table.byte7;
  entry.secondWord = table.secondWord;
  return entry;
}

}  // namespace pallimor::pack
