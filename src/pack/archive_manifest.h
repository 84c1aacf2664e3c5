#pragma once
// What unpacking writes into archive.json for an archive: everything of its
// records and table that the PNG files cannot carry, taken from the reading
// API (the index's table entries and header word, each image's record).

#include <cstddef>
#include <span>
#include <string>

#include "archive/archive_reader.h"
#include "pack/manifest.h"

namespace pallimor::pack {

// A manifest of no image yet for the archive that `reader` opened in `layout`.
Manifest ManifestOfArchive(const ArchiveReader& reader, Layout layout);

// What image k's record holds besides its size, palette colours and pixels,
// with `file` the name of its PNG file. `image` is what reader.ReadImage(k)
// gave, `recordBuffer` the record buffer it read into (a record shorter than
// its header reads as zeros there, as the conversion reads it).
ManifestImage ManifestEntryOf(const ArchiveReader& reader, std::size_t k, const ImageResult& image,
                              std::span<const std::uint8_t> recordBuffer, std::string file);

}  // namespace pallimor::pack
