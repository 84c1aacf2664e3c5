#include "pack/packer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "archive/buffers.h"
#include "archive/format.h"
#include "archive/image_record.h"
#include "archive/limits.h"
#include "archive/palette.h"
#include "archive/problem_text.h"
#include "output/png_format.h"
#include "platform/ascii.h"
#include "platform/file_reader.h"
#include "platform/file_system.h"
#include "platform/listing.h"
#include "platform/system_error.h"

namespace pallimor::pack {

namespace {

// The largest archive.json read.
constexpr std::size_t kMaxManifestSize = 64u << 20;

PackFailure Refuse(Problem problem, std::string message, int systemError = 0) {
  return PackFailure{{problem, systemError}, std::move(message)};
}

PackFailure CannotRead(const std::string& shownName, int error) {
  return Refuse(Problem::kReadFailed, shownName + ": cannot be read: " + SystemReason(error), error);
}

PackFailure LargerThan(const std::string& shownName, std::size_t limit) {
  return Refuse(Problem::kPackFileTooLarge, shownName + ": larger than " + std::to_string(limit) + " bytes");
}

// The whole of archive.json, read once per folder (it is parsed into a
// Manifest, which allocates then, once).
std::optional<PackFailure> ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  platform::FileReader file;
  if (const int error = file.Open(path.c_str()); error != 0) return CannotRead(path, error);
  bytes.clear();
  std::array<std::uint8_t, 65536> block{};
  for (;;) {
    std::size_t n = 0;
    const int error = file.ReadAt(static_cast<std::int64_t>(bytes.size()), block, n);
    bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    if (bytes.size() > kMaxManifestSize) return LargerThan(path, kMaxManifestSize);
    if (error != 0) return CannotRead(path, error);
    if (n < block.size()) return std::nullopt;
  }
}

// An image file read whole into `block` (kMaxImageFileSize bytes).
std::optional<PackFailure> ReadImageFile(const std::string& path, std::uint8_t* block, std::span<const std::uint8_t>& out) {
  platform::FileReader file;
  if (const int error = file.Open(path.c_str()); error != 0) return CannotRead(path, error);
  std::size_t n = 0;
  int error = file.ReadAt(0, {block, kMaxImageFileSize}, n);
  std::uint8_t past = 0;
  std::size_t more = 0;
  if (error == 0 && n == kMaxImageFileSize) {
    error = file.ReadAt(static_cast<std::int64_t>(n), {&past, 1}, more);
  }
  if (more != 0) return LargerThan(path, kMaxImageFileSize);
  if (error != 0) return CannotRead(path, error);
  out = {block, n};
  return std::nullopt;
}

bool IsImageName(const std::string& name) {
  if (name.size() < 5 || name[0] == '.') return false;
  const std::string_view extension = std::string_view(name).substr(name.size() - 4);
  return SameAsciiLetters(extension, ".PNG") || SameAsciiLetters(extension, ".BMP");
}

// A manifest for a folder without one: its PNG and BMP files in name order,
// each with a header holding only "TM++", the width and the height, and a
// second word that follows the record size.
std::optional<PackFailure> ManifestOfFolder(const std::string& folder, Manifest& manifest) {
  const platform::OpenFolder opened = platform::OpenFolder::Open(folder);
  platform::FolderListing listing(opened, folder);
  if (!listing.is_open()) return CannotRead(folder, opened.is_open() ? listing.error() : opened.error());
  std::vector<std::string> names;
  while (listing.Next()) {
    const std::string name(listing.name());
    if (IsImageName(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) return Refuse(Problem::kPackTooManyImages, folder + ": holds no archive.json and no PNG or BMP file");
  if (names.size() > kMaxChunks) {
    return Refuse(Problem::kPackTooManyImages, folder + ": " + std::to_string(names.size()) +
                                                   " images; an archive holds at most " + std::to_string(kMaxChunks));
  }
  manifest = Manifest{};
  manifest.layout = Layout::kTable;
  for (const std::string& name : names) {
    ManifestImage image;
    image.file = name;
    std::copy(kMarker.begin(), kMarker.end(), image.header.begin());
    // Entries without a manifest palette: alpha from the image alone.
    for (std::size_t e = 0; e < kPaletteEntries; ++e) image.palette[4 * e + 3] = 0x80;
    manifest.images.push_back(std::move(image));
  }
  return std::nullopt;
}

// The folder's archive.json, or a manifest of its image files when it has
// none (`withManifest` false).
std::optional<PackFailure> ReadFolderManifest(const std::string& folder, Manifest& manifest, bool& withManifest) {
  const std::string path = folder + "/" + std::string(kManifestName);
  platform::FileReader probe;
  const int probeError = probe.Open(path.c_str());
  probe.Close();
  withManifest = probeError != platform::kNoSuchFile && probeError != platform::kNoSuchFolder;
  if (!withManifest) return ManifestOfFolder(folder, manifest);
  std::vector<std::uint8_t> text;
  if (auto failure = ReadWholeFile(path, text)) return failure;
  const std::string_view json(reinterpret_cast<const char*>(text.data()), text.size());
  if (const std::optional<PackFailure> invalid = ReadManifest(json, manifest)) {
    return Refuse(invalid->failure.problem, path + ": " + invalid->message);
  }
  return std::nullopt;
}

// The opacity that unpacking gave each entry in the PNG file: the entry's
// alpha scaled to 0-255 when the palette has partly transparent colours, 255
// (no tRNS) otherwise.
std::array<std::uint8_t, kPaletteEntries> UnpackedOpacities(const ManifestImage& image) {
  bool partial = false;
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    const std::uint8_t a = image.palette[4 * e + 3];
    partial = partial || (a >= 1 && a <= 126);
  }
  std::array<std::uint8_t, kPaletteEntries> opacity{};
  for (std::size_t e = 0; e < kPaletteEntries; ++e) opacity[e] = partial ? PngOpacity(image.palette[4 * e + 3]) : 255;
  return opacity;
}

std::string HexColour(const std::uint8_t* rgba) {
  char text[32];
  std::snprintf(text, sizeof text, "#%02X%02X%02X with opacity %u", rgba[0], rgba[1], rgba[2], rgba[3]);
  return text;
}

// "1,152 + width x height": how long a record of a width x height image is.
constexpr FixedText kRecordSizeText = FixedText{}.Number(kRecordPixelOffset).Add(" + width x height");

PackFailure RecordTooLarge(const std::string& shown, const DecodedImageFile& image, const ManifestImage& entry,
                           std::size_t size) {
  return Refuse(Problem::kPackRecordTooLarge,
                shown + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                    " is too large: its record (" + std::string(kRecordSizeText.view()) +
                    (entry.trailing.empty() ? "" : " + " + std::to_string(entry.trailing.size()) + " trailing") +
                    " = " + std::to_string(size) + " bytes) must fit the " + std::to_string(kRecordBufferSize) +
                    "-byte record buffer");
}

// The palette of the record, index order, R, G, B, A: the manifest's, with
// the colours of an indexed image's own palette and the opacities changed in
// a paint program scaled back to alpha bytes.
std::array<std::uint8_t, kPaletteBytes> RecordPalette(const DecodedImageFile& image, const ManifestImage& entry,
                                                      bool withManifest) {
  std::array<std::uint8_t, kPaletteBytes> palette = entry.palette;
  if (!image.indexed) return palette;
  const std::array<std::uint8_t, kPaletteEntries> unpacked = UnpackedOpacities(entry);
  for (std::size_t e = 0; e < std::min<std::size_t>(image.paletteEntries, kPaletteEntries); ++e) {
    std::copy_n(image.palette.begin() + static_cast<std::ptrdiff_t>(4 * e), 3, palette.begin() + static_cast<std::ptrdiff_t>(4 * e));
    const std::uint8_t fourth = image.palette[4 * e + 3];
    if (image.alphaIsStored) {
      palette[4 * e + 3] = fourth;
    } else if (!withManifest || fourth != unpacked[e]) {
      palette[4 * e + 3] = static_cast<std::uint8_t>(std::lround(fourth * 127.0 / 255.0));
    }
  }
  return palette;
}

// How the table entry's second word follows the record: as unpacked, its low
// 24 bits were the record size or the chunk length, or neither.
TableEntry EntryOf(const ManifestImage& entry, bool withManifest) {
  TableEntry table{entry.byte7, entry.secondWord};
  const std::uint32_t low = entry.secondWord & 0xFFFFFF;
  if (!withManifest || low == entry.recordSize) table.secondWordFollows = TableEntry::Follows::kRecordSize;
  else if (low == entry.chunkLength) table.secondWordFollows = TableEntry::Follows::kChunkLength;
  return table;
}

}  // namespace

std::unique_ptr<Packer> Packer::Create() {
  std::unique_ptr<Packer> packer(new (std::nothrow) Packer());
  if (!packer) return nullptr;
  // Left uninitialised: each byte is written before it is read (by the file
  // read, the decoder, every pixel's index, every field of the record), and
  // the pages that small images never reach are never touched.
  packer->file_ = MakeUninitialisedBlock(kMaxImageFileSize);
  packer->image_ = ImageBlock::Create();
  packer->indices_ = MakeUninitialisedBlock(kMaxImagePixels);
  packer->record_ = MakeUninitialisedBlock(kRecordBufferSize);
  if (!packer->file_ || !packer->image_ || !packer->indices_ || !packer->record_) return nullptr;
  return packer;
}

std::optional<PackFailure> Packer::Pack(const std::string& folder, ArchiveWriter& writer, std::stop_token stop) {
  // The manifest, its strings and the archive block are the standard
  // library's to allocate; running out of memory there ends here.
  try {
    return PackFolder(folder, writer, stop);
  } catch (const std::bad_alloc&) {
    return Refuse(Problem::kOutOfMemory, folder + ": out of memory");
  }
}

std::optional<PackFailure> Packer::PackFolder(const std::string& folder, ArchiveWriter& writer, std::stop_token stop) {
  Manifest manifest;
  bool withManifest = true;
  if (auto failure = ReadFolderManifest(folder, manifest, withManifest)) return failure;
  writer.Begin(manifest.layout, manifest.headerHigh, manifest.images.size());
  for (const ManifestImage& entry : manifest.images) {
    if (stop.stop_requested()) return Refuse(Problem::kStopped, folder + ": stopped");
    const std::string shown = folder + "/" + entry.file;
    if (auto failure = BuildRecord(shown, entry, withManifest)) return failure;
    const std::optional<Problem> refused = writer.Add({record_.get(), recordSize_}, EntryOf(entry, withManifest), stop);
    if (refused == Problem::kStopped) return Refuse(Problem::kStopped, folder + ": stopped");
    if (refused) return Refuse(*refused, shown + ": " + std::string(Describe(*refused)));
  }
  if (const std::optional<Problem> refused = writer.Finish()) {
    return Refuse(*refused, folder + ": " + std::string(Describe(*refused)));
  }
  return std::nullopt;
}

std::optional<PackFailure> Packer::BuildRecord(const std::string& shown, const ManifestImage& entry, bool withManifest) {
  std::span<const std::uint8_t> bytes;
  if (auto failure = ReadImageFile(shown, file_.get(), bytes)) return failure;
  DecodedImageFile image;
  const std::optional<PackFailure> unread = DecodeImageFile(bytes, *image_, image);
  if (unread && !image.tooLarge) return Refuse(unread->failure.problem, shown + ": " + unread->message);
  if (!unread && (image.width < 1 || image.height < 1)) return Refuse(Problem::kPackEmptyImage, shown + ": the image is empty");
  const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  const std::size_t size = kRecordPixelOffset + pixels + entry.trailing.size();
  if (size > kRecordBufferSize) return RecordTooLarge(shown, image, entry, size);

  const std::array<std::uint8_t, kPaletteBytes> palette = RecordPalette(image, entry, withManifest);
  if (image.indexed) {
    std::copy(image.pixels.begin(), image.pixels.end(), indices_.get());
  } else if (!withManifest) {
    return Refuse(Problem::kPackNeedsPalette,
                  shown + ": a true-colour image needs the palette of an archive.json to be packed");
  } else if (auto failure = MatchColours(shown, image, entry, palette)) {
    return failure;
  }

  // Every byte of the record is written below: header, palette, pixels
  // and trailing bytes.
  recordSize_ = size;
  std::uint8_t* record = record_.get();
  std::copy(entry.header.begin(), entry.header.end(), record);
  StoreU16(record + kRecordWidthOffset, static_cast<std::uint32_t>(image.width));
  StoreU16(record + kRecordHeightOffset, static_cast<std::uint32_t>(image.height));
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    std::copy_n(palette.begin() + static_cast<std::ptrdiff_t>(4 * e), 4, record + kRecordPaletteOffset + 4 * StoredEntryFor(e));
  }
  const std::span<std::uint8_t> strips(record + kRecordPixelOffset, pixels);
  if (const auto problem = TileStrips({indices_.get(), pixels}, image.width, image.height, strips)) {
    return Refuse(*problem, shown + ": " + std::string(Describe(*problem)));
  }
  std::copy(entry.trailing.begin(), entry.trailing.end(), record + kRecordPixelOffset + pixels);
  return std::nullopt;
}

// Every pixel must be one of the palette's colours at the opacity that
// unpacking gave it; the first such entry is taken.
std::optional<PackFailure> Packer::MatchColours(const std::string& shown, const DecodedImageFile& image,
                                                const ManifestImage& entry,
                                                std::span<const std::uint8_t, kPaletteBytes> palette) {
  const std::array<std::uint8_t, kPaletteEntries> opacity = UnpackedOpacities(entry);
  std::array<std::pair<std::uint32_t, std::uint8_t>, kPaletteEntries> keys{};
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    keys[e] = {LoadU24(palette.data() + 4 * e) | (static_cast<std::uint32_t>(opacity[e]) << 24), static_cast<std::uint8_t>(e)};
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::size_t width = static_cast<std::size_t>(image.width);
  const std::size_t pixels = width * static_cast<std::size_t>(image.height);
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint32_t key = LoadU32(image.pixels.data() + 4 * p);
    const auto it = std::lower_bound(keys.begin(), keys.end(), key, [](const auto& a, std::uint32_t k) { return a.first < k; });
    if (it == keys.end() || it->first != key) {
      return Refuse(Problem::kPackColourNotInPalette,
                    shown + ": pixel (" + std::to_string(p % width) + ", " + std::to_string(p / width) + ") is " +
                        HexColour(image.pixels.data() + 4 * p) +
                        ", which is no colour of the image's palette (true-colour images are not reduced to a palette)");
    }
    indices_[p] = it->second;
  }
  return std::nullopt;
}

std::string DefaultArchivePath(std::string folder) {
  while (folder.size() > 1 && platform::IsSeparator(folder.back())) folder.pop_back();
  return folder + ".GRP";
}

}  // namespace pallimor::pack
