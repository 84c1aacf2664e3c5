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
#include "pack/palette_match.h"

namespace pallimor::pack {

namespace {

PackFailure Refuse(Problem problem, std::string message, int systemError = 0) {
  return PackFailure{{problem, systemError}, std::move(message)};
}

PackFailure CannotRead(const std::string& shownName, int error) {
  return Refuse(Problem::kReadFailed, shownName + ": cannot be read: " + SystemReason(error), error);
}

PackFailure LargerThan(const std::string& shownName, std::size_t limit) {
  return Refuse(Problem::kPackFileTooLarge, shownName + ": larger than " + GroupedNumber(limit) + " bytes");
}

// The whole of archive.json, read once per folder (it is parsed into a
// Manifest, which allocates then, once).
std::optional<PackFailure> ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  platform::FileReader file;
  if (const int error = file.Open(path.c_str()); error != 0) return CannotRead(path, error);
  bytes.clear();
  // Made once at the size the file has, so that a large manifest is not
  // copied as the block grows; one past the limit is refused unread.
  std::int64_t size = 0;
  if (const int error = file.Size(size); error != 0) return CannotRead(path, error);
  if (static_cast<std::uint64_t>(size) > kMaxManifestSize) return LargerThan(path, kMaxManifestSize);
  bytes.reserve(static_cast<std::size_t>(size) + 1);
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
// The number an image file of grpconv's naming carries (BASE + two number
// characters + extension: the first 0-9 then A-Z, the second hexadecimal),
// or -1 for another name.
int ImageNumberOf(const std::string& name) {
  if (name.size() < 7) return -1;
  const char high = name[name.size() - 6];
  const char low = name[name.size() - 5];
  const int h = high >= '0' && high <= '9' ? high - '0' : high >= 'A' && high <= 'Z' ? high - 'A' + 10 : -1;
  const int l = low >= '0' && low <= '9' ? low - '0' : low >= 'A' && low <= 'F' ? low - 'A' + 10 : -1;
  return h < 0 || l < 0 ? -1 : 16 * h + l;
}

// Without a manifest the images are numbered in name order: a gap in the
// numbers of grpconv's names (an image that unpacking could not write)
// moves every later image to a lower number, which is said.
void NoteNumberGaps(const std::string& folder, const std::vector<std::string>& names, std::vector<std::string>& notes) {
  for (std::size_t k = 1; k < names.size(); ++k) {
    const int before = ImageNumberOf(names[k - 1]);
    const int now = ImageNumberOf(names[k]);
    const std::size_t baseLength = names[k].size() - 6;
    if (before < 0 || now <= before + 1 || names[k - 1].size() != names[k].size() ||
        names[k - 1].compare(0, baseLength, names[k], 0, baseLength) != 0) {
      continue;
    }
    notes.push_back(folder + ": no image between " + names[k - 1] + " and " + names[k] + "; " + names[k] +
                    " becomes image " + std::to_string(k) + " of the archive");
  }
}

std::optional<PackFailure> ManifestOfFolder(const std::string& folder, Manifest& manifest, std::vector<std::string>& notes) {
  const platform::OpenFolder opened = platform::OpenFolder::Open(folder);
  platform::FolderListing listing(opened, folder);
  if (!listing.is_open()) return CannotRead(folder, opened.is_open() ? listing.error() : opened.error());
  std::vector<std::string> names;
  while (listing.Next()) {
    const std::string name(listing.name());
    if (IsImageName(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  NoteNumberGaps(folder, names, notes);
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
std::optional<PackFailure> ReadFolderManifest(const std::string& folder, Manifest& manifest, bool& withManifest,
                                              std::vector<std::string>& notes) {
  const std::string path = folder + platform::kSeparator + std::string(kManifestName);
  platform::FileReader probe;
  const int probeError = probe.Open(path.c_str());
  probe.Close();
  withManifest = probeError != platform::kNoSuchFile && probeError != platform::kNoSuchFolder;
  if (!withManifest) return ManifestOfFolder(folder, manifest, notes);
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
bool HasPartlyTransparent(const ManifestImage& image) {
  bool partial = false;
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    const std::uint8_t a = image.palette[4 * e + 3];
    partial = partial || (a >= 1 && a <= 126);
  }
  return partial;
}

std::array<std::uint8_t, kPaletteEntries> UnpackedOpacities(const ManifestImage& image) {
  const bool partial = HasPartlyTransparent(image);
  std::array<std::uint8_t, kPaletteEntries> opacity{};
  for (std::size_t e = 0; e < kPaletteEntries; ++e) opacity[e] = partial ? PngOpacity(image.palette[4 * e + 3]) : 255;
  return opacity;
}

// What a PNG file of colours rather than palette indices holds, as its
// messages name it.
std::string ImageKind(const DecodedImageFile& image) {
  return image.greyscale ? "a greyscale image" : "a true-colour image";
}

std::string HexColour(std::uint32_t colour) {
  char text[32];
  std::snprintf(text, sizeof text, "#%02X%02X%02X with opacity %u", colour & 0xFF, (colour >> 8) & 0xFF,
                (colour >> 16) & 0xFF, colour >> 24);
  return text;
}

// An indexed image's entry e as a colour: its opacity as the file gives it
// (a BMP's stored alpha byte scaled as unpacking scales it for a PNG of a
// palette with partly transparent colours, `partial`, else opaque).
std::uint32_t ImageEntryColour(const DecodedImageFile& image, std::size_t e, bool partial) {
  const std::uint8_t* rgba = image.palette.data() + 4 * e;
  const std::uint8_t stored = partial ? PngOpacity(rgba[3]) : 255;
  return ColourKey(rgba[0], rgba[1], rgba[2], image.alphaIsStored ? stored : rgba[3]);
}

// Whether an indexed image's palette stands where the manifest's did: each
// of its entries is the unpacked entry at its index, or a colour that is
// nowhere in the manifest's palette (an entry edited in place). An entry
// that moved to another index means the palette was reordered.
bool EditedInPlace(const DecodedImageFile& image, const PaletteMatcher& matcher, bool partial) {
  for (std::size_t e = 0; e < image.paletteEntries && e < kPaletteEntries; ++e) {
    const std::uint32_t colour = ImageEntryColour(image, e, partial);
    const std::uint32_t unpacked = matcher.ColourOf(e);
    if (image.coloursOnly ? (colour & 0xFFFFFF) == (unpacked & 0xFFFFFF) : colour == unpacked) continue;
    if (!image.coloursOnly && colour >> 24 == 0 && unpacked >> 24 == 0) continue;  // transparent, whatever its colour
    const int elsewhere = image.coloursOnly ? matcher.FindColour(colour) : matcher.FindExact(colour);
    if (elsewhere != kNoEntry && static_cast<std::size_t>(elsewhere) != e) return false;
  }
  return true;
}

// The names an image of `file` may have: its own, then the same base name
// with .PNG or .BMP, in either case.
std::array<std::string, 5> TwinNames(const std::string& file) {
  const std::size_t dot = file.rfind('.');
  const std::string base = file.substr(0, dot == std::string::npos ? file.size() : dot);
  return {file, base + ".PNG", base + ".BMP", base + ".png", base + ".bmp"};
}

bool IsBmpName(const std::string& name) {
  return name.size() >= 4 && (name.compare(name.size() - 4, 4, ".BMP") == 0 || name.compare(name.size() - 4, 4, ".bmp") == 0);
}

// The image file of a manifest entry: its own name, or a twin of that name
// (an editor saved SCENE00.BMP in place of SCENE00.PNG). A PNG and a BMP at
// once are refused: which one holds the work is not for pack to guess.
std::optional<PackFailure> ReadEntryImage(const std::string& folder, const std::string& file, std::uint8_t* block,
                                          std::string& shown, std::span<const std::uint8_t>& out) {
  std::string png;
  std::string bmp;
  for (const std::string& name : TwinNames(file)) {
    platform::FileKind kind = platform::FileKind::kMissing;
    if (platform::KindOf((folder + platform::kSeparator + name).c_str(), kind) != 0 || kind == platform::FileKind::kMissing) continue;
    std::string& slot = IsBmpName(name) ? bmp : png;
    if (slot.empty()) slot = name;
  }
  if (!png.empty() && !bmp.empty()) {
    return Refuse(Problem::kPackImageUnreadable,
                  folder + platform::kSeparator + png + " and " + bmp + ": both stand for one image; remove the one not to be packed");
  }
  shown = folder + platform::kSeparator + (!png.empty() ? png : !bmp.empty() ? bmp : file);
  return ReadImageFile(shown, block, out);
}

// A file name as the folder's file system tells names apart: with ASCII
// letters in one case where it ignores case (Windows), so that scene00.png
// is taken for the SCENE00.PNG that pack opened under that name.
std::string NameKey(std::string name) {
  if constexpr (platform::kNamesIgnoreCase) std::transform(name.begin(), name.end(), name.begin(), AsciiUpper);
  return name;
}

// Warns of each PNG or BMP file that no manifest entry names (nor a twin
// of its name): it is not packed.
void NoteUnlistedImages(const std::string& folder, const Manifest& manifest, std::vector<std::string>& notes) {
  const platform::OpenFolder opened = platform::OpenFolder::Open(folder);
  platform::FolderListing listing(opened, folder);
  if (!listing.is_open()) return;
  std::vector<std::string> listed;
  for (const ManifestImage& image : manifest.images) {
    for (std::string& name : TwinNames(image.file)) listed.push_back(NameKey(std::move(name)));
  }
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> unlisted;
  while (listing.Next()) {
    const std::string name(listing.name());
    if (IsImageName(name) && !std::binary_search(listed.begin(), listed.end(), NameKey(name))) unlisted.push_back(name);
  }
  std::sort(unlisted.begin(), unlisted.end());
  for (const std::string& name : unlisted) notes.push_back(folder + platform::kSeparator + name + ": not in archive.json, not packed");
}

// "1,152 + width x height": how long a record of a width x height image is.
constexpr FixedText kRecordSizeText = FixedText{}.Number(kRecordPixelOffset).Add(" + width x height");

PackFailure RecordTooLarge(const std::string& shown, const DecodedImageFile& image, const ManifestImage& entry,
                           std::size_t size) {
  return Refuse(Problem::kPackRecordTooLarge,
                shown + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                    " is too large: its record (" + std::string(kRecordSizeText.view()) +
                    (entry.trailing.empty() ? "" : " + " + GroupedNumber(entry.trailing.size()) + " trailing") +
                    " = " + GroupedNumber(size) + " bytes) must fit the " + GroupedNumber(kRecordBufferSize) +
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
    if (image.coloursOnly) {
      continue;  // an editor's colour table: the alpha bytes stay
    } else if (image.alphaIsStored) {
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

std::optional<PackFailure> Packer::Pack(const std::string& folder, const PackOptions& options, ArchiveWriter& writer,
                                        std::vector<std::string>& notes, std::stop_token stop) {
  options_ = options;
  notes_ = &notes;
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
  if (auto failure = ReadFolderManifest(folder, manifest, withManifest, *notes_)) return failure;
  if (withManifest) {
    for (const std::string& key : manifest.unknownKeys) {
      notes_->push_back(folder + platform::kSeparator + std::string(kManifestName) + ": " + key + ": not a field of the manifest, skipped");
    }
    NoteUnlistedImages(folder, manifest, *notes_);
  }
  writer.Begin(manifest.layout, manifest.headerHigh, manifest.images.size());
  for (std::size_t k = 0; k < manifest.images.size(); ++k) {
    const ManifestImage& entry = manifest.images[k];
    if (stop.stop_requested()) return Refuse(Problem::kStopped, folder + ": stopped");
    if (options_.progress) options_.progress->Progress(ProgressWord::Image(manifest.images.size(), k));
    if (auto failure = BuildRecord(folder, entry, withManifest)) return failure;
    const std::optional<Problem> refused = writer.Add({record_.get(), recordSize_}, EntryOf(entry, withManifest), stop);
    if (refused == Problem::kStopped) return Refuse(Problem::kStopped, folder + ": stopped");
    if (refused) return Refuse(*refused, folder + platform::kSeparator + entry.file + ": " + std::string(Describe(*refused)));
  }
  if (const std::optional<Problem> refused = writer.Finish()) {
    return Refuse(*refused, folder + ": " + std::string(Describe(*refused)));
  }
  return std::nullopt;
}

std::optional<PackFailure> Packer::BuildRecord(const std::string& folder, const ManifestImage& entry, bool withManifest) {
  std::string shown;
  std::span<const std::uint8_t> bytes;
  if (auto failure = ReadEntryImage(folder, entry.file, file_.get(), shown, bytes)) return failure;
  DecodedImageFile image;
  const std::optional<PackFailure> unread = DecodeImageFile(bytes, *image_, image);
  if (unread && !image.tooLarge) return Refuse(unread->failure.problem, shown + ": " + unread->message);
  if (!unread && (image.width < 1 || image.height < 1)) return Refuse(Problem::kPackEmptyImage, shown + ": the image is empty");
  const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  const std::size_t size = kRecordPixelOffset + pixels + entry.trailing.size();
  if (size > kRecordBufferSize) return RecordTooLarge(shown, image, entry, size);
  if (!image.indexed && !withManifest) {
    return Refuse(Problem::kPackNeedsPalette,
                  shown + ": " + ImageKind(image) + " needs the palette of an archive.json to be packed");
  }

  std::array<std::uint8_t, kPaletteBytes> palette = entry.palette;
  const std::array<std::uint8_t, kPaletteEntries> unpacked = UnpackedOpacities(entry);
  const PaletteMatcher matcher(entry.palette, unpacked);
  const bool partial = HasPartlyTransparent(entry);
  std::size_t remapped = 0;
  const auto outside = [&](std::size_t p, std::uint32_t colour) -> std::optional<PackFailure> {
    if (!options_.remap) {
      return Refuse(Problem::kPackColourNotInPalette,
                    shown + ": pixel (" + std::to_string(p % static_cast<std::size_t>(image.width)) + ", " +
                        std::to_string(p / static_cast<std::size_t>(image.width)) + ") is " + HexColour(colour) +
                        ", which is no colour of the image's palette");
    }
    return std::nullopt;
  };
  if (image.indexed && (!withManifest || EditedInPlace(image, matcher, partial))) {
    // The image's palette stands where the manifest's did: its colours and
    // changed opacities are edits of the archive's palette.
    palette = RecordPalette(image, entry, withManifest);
    std::copy(image.pixels.begin(), image.pixels.end(), indices_.get());
  } else if (image.indexed) {
    // A palette reordered or cut down: each entry becomes the manifest's
    // entry of its colour, the archive's palette unchanged.
    std::array<int, kPaletteEntries> to{};
    std::array<bool, kPaletteEntries> used{};
    for (std::size_t p = 0; p < pixels; ++p) used[image.pixels[p]] = true;
    for (std::size_t e = 0; e < image.paletteEntries; ++e) {
      const std::uint32_t colour = ImageEntryColour(image, e, partial);
      const int hint = static_cast<int>(e);
      to[e] = image.coloursOnly ? matcher.FindColour(colour, hint) : matcher.Find(colour, hint);
      if (to[e] == kNoEntry && used[e]) {
        const auto first = static_cast<std::size_t>(
            std::find(image.pixels.begin(), image.pixels.end(), static_cast<std::uint8_t>(e)) - image.pixels.begin());
        if (auto refused = outside(first, colour)) return refused;
        to[e] = matcher.Nearest(colour);
        remapped += static_cast<std::size_t>(std::count(image.pixels.begin(), image.pixels.end(), static_cast<std::uint8_t>(e)));
      }
    }
    for (std::size_t p = 0; p < pixels; ++p) indices_[p] = static_cast<std::uint8_t>(to[image.pixels[p]]);
  } else {
    // True colour: every pixel one of the palette's colours at the opacity
    // unpacking gave it; a run of one colour is looked up once.
    std::uint32_t last = 0;
    int lastEntry = kNoEntry;
    for (std::size_t p = 0; p < pixels; ++p) {
      const std::uint32_t colour = LoadU32(image.pixels.data() + 4 * p);
      if (lastEntry == kNoEntry || colour != last) {
        last = colour;
        lastEntry = matcher.Find(colour);
        if (lastEntry == kNoEntry) {
          if (auto refused = outside(p, colour)) return refused;
          lastEntry = matcher.Nearest(colour);
          ++remapped;
          indices_[p] = static_cast<std::uint8_t>(lastEntry);
          lastEntry = kNoEntry;
          continue;
        }
      }
      indices_[p] = static_cast<std::uint8_t>(lastEntry);
    }
  }
  if (remapped != 0) {
    notes_->push_back(shown + ": " + std::to_string(remapped) + " of " + std::to_string(pixels) +
                      " pixel(s) remapped to the nearest colour of the palette");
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

}  // namespace pallimor::pack
