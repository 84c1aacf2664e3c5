#pragma once
// archive.json, written by `grpconv unpack` beside the PNG files and read
// by `grpconv pack`: everything of an archive that its images cannot carry,
// so that packing rebuilds every record byte for byte. Byte strings are
// hexadecimal; one object per image, the format version and layout first.
//
// The manifest is the one part of pack and unpack that allocates: pack reads
// and parses it once per run, before the first image; unpack keeps one
// ManifestImage per image (its name and trailing bytes) and writes the JSON
// once per archive. The images' pixels never pass through it.
//
//   {
//     "format": 1,
//     "layout": "table",                  // or "concatenated"
//     "headerWord": "0000",               // table: header word bytes 2 and 3
//     "images": [
//       { "file": "SCENE00.PNG",          // or "fileBytes": hexadecimal, for a name that is not UTF-8
//         "width": 640, "height": 480,    // as unpacked; pack takes the image's own size
//         "recordSize": 308352,           // the decoded record, as unpacked
//         "chunkLength": 11432,           // its compressed chunk, as unpacked
//         "byte7": 0, "secondWord": 11432,  // table: the entry's byte 7 and second word
//         "header": "544d2b2b...",        // record bytes 0 to 127 (width and height replaced on pack)
//         "trailing": "",                 // record bytes after the pixels
//         "palette": ["rrggbbaa", ...] }  // 256 entries in index order, with the stored alpha byte
//     ]
//   }

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_index.h"
#include "archive/format.h"
#include "pack/pack_failure.h"

namespace pallimor::pack {

inline constexpr int kManifestFormat = 1;
inline constexpr std::string_view kManifestName = "archive.json";
// What pack reads of an archive.json: larger files are refused, and so is
// nesting deeper than kMaxManifestDepth arrays and objects (the manifest's
// own is 4: the top level, images, an image, its palette). Keys it does not
// know are skipped without being kept, and arrays are kept only as far as
// one element past what they may hold, so that parsing holds little more
// than the text: a manifest of 60 MB of unknown data costs no more.
inline constexpr std::size_t kMaxManifestSize = 64u << 20;
inline constexpr int kMaxManifestDepth = 8;

struct ManifestImage {
  std::string file;
  int width = 0;
  int height = 0;
  std::size_t recordSize = 0;
  std::size_t chunkLength = 0;
  std::uint8_t byte7 = 0;
  std::uint32_t secondWord = 0;
  std::array<std::uint8_t, kRecordPaletteOffset> header{};
  std::vector<std::uint8_t> trailing;
  // Index order, each entry red, green, blue and the stored alpha byte.
  std::array<std::uint8_t, kPaletteBytes> palette{};
};

struct Manifest {
  Layout layout = Layout::kTable;
  std::uint16_t headerHigh = 0;  // table: header word bytes 2 and 3, little-endian
  std::vector<ManifestImage> images;
  // Keys that the manifest holds and pack does not know (the first few, each
  // with its place: "images[0].comment"), skipped.
  std::vector<std::string> unknownKeys;
};

std::string WriteManifest(const Manifest& manifest);

// What archive.json holds while an unpack writes its images: {"format": 1,
// "unfinished": true}, which ReadManifest refuses, saying so.
std::string UnfinishedManifest();

// Reads the manifest; on failure (kPackManifestInvalid) the message names the
// field at fault ("images[2].palette[7]: ...") and `out` is unspecified.
std::optional<PackFailure> ReadManifest(std::string_view text, Manifest& out);

}  // namespace pallimor::pack
