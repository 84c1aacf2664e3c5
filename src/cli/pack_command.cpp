#include "cli/pack_command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <new>

#include "archive/archive_writer.h"
#include "archive/buffers.h"
#include "archive/format.h"
#include "archive/limits.h"
#include "archive/palette.h"
#include "archive/problem.h"
#include "archive/problem_text.h"
#include "cli/image_reader.h"
#include "cli/manifest.h"
#include "output/png_format.h"
#include "output/replace_file.h"
#include "platform/file_reader.h"
#include "platform/file_system.h"
#include "platform/listing.h"

namespace pallimor::cli {

namespace {

// A refusal: the message names the file or field at fault.
struct Refusal {
  std::string message;
};

// The open file at `path`, or a refusal naming it as `shownName`.
platform::FileReader OpenForReading(const std::string& path, const std::string& shownName) {
  platform::FileReader file;
  if (const int error = file.Open(path.c_str()); error != 0) {
    throw Refusal{shownName + ": cannot be read: " + SystemReason(error)};
  }
  return file;
}

// The whole file, or a refusal naming it: for the manifest, read once per
// run (it is parsed into a Manifest, which allocates then, once).
std::vector<std::uint8_t> ReadWholeFile(const std::string& path, const std::string& shownName, std::size_t limit) {
  const platform::FileReader file = OpenForReading(path, shownName);
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 65536> block{};
  for (;;) {
    std::size_t n = 0;
    const int error = file.ReadAt(static_cast<std::int64_t>(bytes.size()), block, n);
    bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    if (bytes.size() > limit) throw Refusal{shownName + ": larger than " + std::to_string(limit) + " bytes"};
    if (error != 0) throw Refusal{shownName + ": cannot be read: " + SystemReason(error)};
    if (n < block.size()) break;
  }
  return bytes;
}

// An image file read whole into `block` (kMaxImageFileSize bytes), or a
// refusal naming it.
std::span<const std::uint8_t> ReadImageFile(const std::string& path, std::uint8_t* block) {
  const platform::FileReader file = OpenForReading(path, path);
  std::size_t n = 0;
  int error = file.ReadAt(0, {block, kMaxImageFileSize}, n);
  std::uint8_t past = 0;
  std::size_t more = 0;
  if (error == 0 && n == kMaxImageFileSize) {
    error = file.ReadAt(static_cast<std::int64_t>(n), {&past, 1}, more);
  }
  if (more != 0) throw Refusal{path + ": larger than " + std::to_string(kMaxImageFileSize) + " bytes"};
  if (error != 0) throw Refusal{path + ": cannot be read: " + SystemReason(error)};
  return {block, n};
}

bool IsImageName(const std::string& name) {
  if (name.size() < 5 || name[0] == '.') return false;
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return extension == ".PNG" || extension == ".BMP";
}

// A manifest for a folder without one: its PNG and BMP files in name order,
// each with a header holding only "TM++", the width and the height, and a
// second word that follows the record size.
Manifest ManifestOfFolder(const std::string& folder) {
  const platform::OpenFolder opened = platform::OpenFolder::Open(folder);
  platform::FolderListing listing(opened, folder);
  if (!listing.is_open()) {
    std::array<char, 256> reason{};
    const int error = opened.is_open() ? listing.error() : opened.error();
    throw Refusal{folder + ": cannot be read: " + std::string(SystemReason(error, reason))};
  }
  std::vector<std::string> names;
  while (listing.Next()) {
    const std::string name(listing.name());
    if (IsImageName(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) throw Refusal{folder + ": holds no archive.json and no PNG or BMP file"};
  if (names.size() > kMaxChunks) {
    throw Refusal{folder + ": " + std::to_string(names.size()) + " images; an archive holds at most " +
                  std::to_string(kMaxChunks)};
  }
  Manifest manifest;
  manifest.layout = Layout::kTable;
  for (const std::string& name : names) {
    ManifestImage image;
    image.file = name;
    std::copy(kMarker.begin(), kMarker.end(), image.header.begin());
    image.secondWord = 0;
    image.recordSize = 0;  // the second word follows the record size (see below)
    // Entries without a manifest palette: alpha from the image alone.
    for (std::size_t e = 0; e < kPaletteEntries; ++e) image.palette[4 * e + 3] = 0x80;
    manifest.images.push_back(std::move(image));
  }
  return manifest;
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

// Builds each image's record. Its blocks are made once per run and reused
// for every image: the file's bytes, the decoded pixels, the indices and the
// record.
class Packer {
 public:
  Packer(std::string folder, bool withManifest) : folder_(std::move(folder)), withManifest_(withManifest) {
    // Left uninitialised: each byte is written before it is read (by fread,
    // the decoder, every pixel's index, every field of the record), and the
    // pages that small images never reach are never touched.
    file_ = MakeUninitialisedBlock(kMaxImageFileSize);
    image_ = ImageBlock::Create();
    indices_ = MakeUninitialisedBlock(kMaxImagePixels);
    record_ = MakeUninitialisedBlock(kRecordBufferSize);
    if (!file_ || !image_ || !indices_ || !record_) throw std::bad_alloc();
  }

  // "1,152 + width x height": how long a record of a width x height image is.
  static constexpr FixedText kRecordSizeText = FixedText{}.Number(kRecordPixelOffset).Add(" + width x height");

  // Builds image k's record into record_ (palette in index order, R, G, B, A).
  void BuildRecord(const ManifestImage& entry) {
    const std::string shown = folder_ + "/" + entry.file;
    const std::span<const std::uint8_t> bytes = ReadImageFile(shown, file_.get());
    ReadImage image;
    const std::optional<std::string> why = DecodeImageFile(bytes, *image_, image);
    if (why && !image.tooLarge) throw Refusal{shown + ": " + *why};
    if (!why && (image.width < 1 || image.height < 1)) throw Refusal{shown + ": the image is empty"};
    const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    const std::size_t size = kRecordPixelOffset + pixels + entry.trailing.size();
    if (size > kRecordBufferSize) {
      throw Refusal{shown + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                    " is too large: its record (" + std::string(kRecordSizeText.view()) +
                    (entry.trailing.empty() ? "" : " + " + std::to_string(entry.trailing.size()) + " trailing") +
                    " = " + std::to_string(size) + " bytes) must fit the " + std::to_string(kRecordBufferSize) +
                    "-byte record buffer"};
    }

    std::array<std::uint8_t, kPaletteBytes> palette = entry.palette;  // index order, R, G, B, A
    if (image.indexed) {
      const std::array<std::uint8_t, kPaletteEntries> unpacked = UnpackedOpacities(entry);
      for (std::size_t e = 0; e < std::min<std::size_t>(image.paletteEntries, kPaletteEntries); ++e) {
        std::copy_n(image.palette.begin() + static_cast<std::ptrdiff_t>(4 * e), 3, palette.begin() + static_cast<std::ptrdiff_t>(4 * e));
        const std::uint8_t fourth = image.palette[4 * e + 3];
        if (image.alphaIsStored) {
          palette[4 * e + 3] = fourth;
        } else if (!withManifest_ || fourth != unpacked[e]) {
          // An opacity changed in the paint program, scaled back.
          palette[4 * e + 3] = static_cast<std::uint8_t>(std::lround(fourth * 127.0 / 255.0));
        }
      }
      std::copy(image.pixels.begin(), image.pixels.end(), indices_.get());
    } else {
      if (!withManifest_) {
        throw Refusal{shown + ": a true-colour image needs the palette of an archive.json to be packed"};
      }
      MatchColours(shown, image, entry, palette, pixels);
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
    const auto width = static_cast<std::size_t>(image.width);
    std::size_t out = kRecordPixelOffset;
    for (std::size_t x0 = 0; x0 < width; x0 += kStripWidth) {
      const std::size_t strip = std::min<std::size_t>(kStripWidth, width - x0);
      for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
        std::copy_n(indices_.get() + y * width + x0, strip, record + out);
        out += strip;
      }
    }
    std::copy(entry.trailing.begin(), entry.trailing.end(), record + out);
  }

  std::span<const std::uint8_t> record() const { return {record_.get(), recordSize_}; }

 private:
  // Every pixel must be one of the palette's colours at the opacity that
  // unpacking gave it; the first such entry is taken.
  void MatchColours(const std::string& shown, const ReadImage& image, const ManifestImage& entry,
                    const std::array<std::uint8_t, kPaletteBytes>& palette, std::size_t pixels) {
    const std::array<std::uint8_t, kPaletteEntries> opacity = UnpackedOpacities(entry);
    std::array<std::pair<std::uint32_t, std::uint8_t>, kPaletteEntries> keys{};
    for (std::size_t e = 0; e < kPaletteEntries; ++e) {
      keys[e] = {LoadU24(palette.data() + 4 * e) | (static_cast<std::uint32_t>(opacity[e]) << 24), static_cast<std::uint8_t>(e)};
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::size_t width = static_cast<std::size_t>(image.width);
    for (std::size_t p = 0; p < pixels; ++p) {
      const std::uint32_t key = LoadU32(image.pixels.data() + 4 * p);
      const auto it = std::lower_bound(keys.begin(), keys.end(), key, [](const auto& a, std::uint32_t k) { return a.first < k; });
      if (it == keys.end() || it->first != key) {
        throw Refusal{shown + ": pixel (" + std::to_string(p % width) + ", " + std::to_string(p / width) + ") is " +
                      HexColour(image.pixels.data() + 4 * p) +
                      ", which is no colour of the image's palette (true-colour images are not reduced to a palette)"};
      }
      indices_[p] = it->second;
    }
  }

  std::string folder_;
  bool withManifest_;
  std::unique_ptr<std::uint8_t[]> file_;
  std::unique_ptr<ImageBlock> image_;
  std::unique_ptr<std::uint8_t[]> indices_;
  std::unique_ptr<std::uint8_t[]> record_;
  std::size_t recordSize_ = 0;
};

std::string DefaultOutput(std::string folder) {
  while (folder.size() > 1 && platform::IsSeparator(folder.back())) folder.pop_back();
  return folder + ".GRP";
}

void Pack(const PackSettings& settings, Console& console, std::stop_token stop) {
  const std::string& folder = settings.folder;
  const std::string manifestPath = folder + "/" + std::string(kManifestName);
  Manifest manifest;
  bool withManifest = true;
  platform::FileReader probe;
  const int probeError = probe.Open(manifestPath.c_str());
  probe.Close();
  if (probeError == platform::kNoSuchFile || probeError == platform::kNoSuchFolder) {
    withManifest = false;
    manifest = ManifestOfFolder(folder);
  } else {
    const std::vector<std::uint8_t> text = ReadWholeFile(manifestPath, manifestPath, 64u << 20);
    if (const std::optional<std::string> why =
            ReadManifest(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), manifest)) {
      throw Refusal{manifestPath + ": " + *why};
    }
  }

  Packer packer(folder, withManifest);
  ArchiveWriter writer;
  writer.Begin(manifest.layout, manifest.headerHigh, manifest.images.size());
  for (std::size_t k = 0; k < manifest.images.size(); ++k) {
    const ManifestImage& entry = manifest.images[k];
    packer.BuildRecord(entry);
    TableEntry table{entry.byte7, entry.secondWord};
    const std::uint32_t low = entry.secondWord & 0xFFFFFF;
    if (!withManifest) table.secondWordFollows = TableEntry::Follows::kRecordSize;
    else if (low == entry.recordSize) table.secondWordFollows = TableEntry::Follows::kRecordSize;
    else if (low == entry.chunkLength) table.secondWordFollows = TableEntry::Follows::kChunkLength;
    if (const std::optional<Problem> refused = writer.Add(packer.record(), table)) {
      throw Refusal{folder + "/" + entry.file + ": " + std::string(Describe(*refused))};
    }
  }
  if (const std::optional<Problem> refused = writer.Finish()) throw Refusal{folder + ": " + std::string(Describe(*refused))};

  const std::string output = settings.output.empty() ? DefaultOutput(folder) : settings.output;
  FileReplacer replacer;
  const ReplaceResult replaced = replacer.Replace(output.c_str(), writer.bytes(), stop);
  if (replaced.outcome == ReplaceOutcome::kStopped) throw Refusal{output + ": stopped; nothing written"};
  if (replaced.outcome != ReplaceOutcome::kReplaced) {
    throw Refusal{output + ": cannot be written: " + SystemReason(replaced.error)};
  }
  console.Result(output + ": " + std::to_string(writer.count()) + " image(s), " + std::to_string(writer.bytes().size()) +
                 " bytes");
}

}  // namespace

int RunPack(const PackSettings& settings, Console& console, std::stop_token stop) {
  try {
    Pack(settings, console, stop);
  } catch (const Refusal& refusal) {
    console.Error(refusal.message + "; no archive written");
    return 1;
  } catch (const std::bad_alloc&) {
    console.Error(settings.folder + ": out of memory; no archive written");
    return 1;
  }
  return 0;
}

}  // namespace pallimor::cli
