#include "cli/unpack_command.h"

#include <algorithm>

#include "archive/archive_reader.h"
#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/conversion.h"
#include "archive/format.h"
#include "archive/palette.h"
#include "cli/manifest.h"
#include "cli/problem_lines.h"
#include "output/base_name.h"
#include "output/folder_handle.h"
#include "output/png_writer.h"
#include "output/replace_file.h"
#include "platform/file_system.h"

namespace pallimor::cli {

namespace {

class Unpacker {
 public:
  Unpacker(ArchiveBuffers& buffers, Console& console) : buffers_(buffers), console_(console), lines_(console) {}

  // The PNG writer for every archive, its blocks made once; false when the
  // memory cannot be had.
  bool MakeWriter(const std::string& outputDirectory) {
    writer_ = PngWriter::Create(outputDirectory, kPngDefaultLevel, OutputPathLimit::kSystem);
    return writer_ != nullptr;
  }

  std::size_t failures() const { return lines_.failures() + otherFailures_; }

  void Unpack(const std::string& path, const std::string& outputDirectory, std::stop_token stop) {
    lines_.Begin(path);
    FileSource file(path);
    if (!file.IsOpen()) {
      Fail(path + ": cannot be read: " + SystemReason(file.openError()));
      return;
    }
    ArchiveReader reader(file, buffers_);
    const IndexResult opened = reader.ReadIndex();
    if (opened.refused) {
      lines_.Report({*opened.refused, -1, {}, opened.systemError});
      return;
    }
    for (const Problem warning : opened.warnings.view()) lines_.Report({warning});

    const std::string base = BaseName(path);
    const std::string folder = outputDirectory + base + "/";
    // A link or a file of that name is refused (platform::MakeFolder), so
    // nothing is written outside the folder.
    if (const int error = platform::MakeFolder((outputDirectory + base).c_str()); error != 0) {
      Fail(outputDirectory + base + ": cannot be made: " + SystemReason(error));
      return;
    }
    writer_->SetSubfolder(base + "/");

    Manifest manifest;
    manifest.layout = opened.layout;
    std::array<std::uint8_t, kArchiveHeadSize> head{};
    file.ReadAt(0, head);
    manifest.headerHigh = static_cast<std::uint16_t>(LoadU16(head.data() + 2));
    for (std::size_t k = 0; k < reader.imageCount(); ++k) {
      if (stop.stop_requested()) return;
      const ImageResult image = reader.ReadImage(k, palette_);
      const int number = static_cast<int>(k);
      for (const Problem warning : image.warnings.view()) lines_.Report({warning, number});
      if (image.skipped) {
        lines_.Report({*image.skipped, number, {}, image.systemError});
        continue;
      }
      ManifestImage entry = Describe(reader, file, k, image, base, manifest.layout);
      DecodedImage decoded{buffers_.image(), image.width, image.height, palette_};
      const WriteResult written = writer_->Write(decoded, base, number, OutputDepth::kIndexed, stop);
      if (written.problem) lines_.Report(*written.problem);
      if (!written.written) continue;
      manifest.images.push_back(std::move(entry));
    }
    if (stop.stop_requested()) return;
    const std::string text = WriteManifest(manifest);
    const std::string manifestName(kManifestName);
    const std::string manifestPath = folder + manifestName;
    FileReplacer replacer;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // Beside the images, in the folder opened as the writer opens theirs:
    // never through a link.
    const FolderHandle archiveFolder = FolderHandle::Open(outputDirectory.c_str(), base + "/");
    const ReplaceResult replaced = replacer.ReplaceAt(archiveFolder, manifestName.c_str(), {bytes, text.size()}, stop);
    if (replaced.outcome == ReplaceOutcome::kFailed) {
      Fail(manifestPath + ": cannot be written: " + SystemReason(replaced.error));
      return;
    }
    console_.Result(path + ": " + std::to_string(manifest.images.size()) + " image(s) unpacked to " + folder);
  }

 private:
  void Fail(const std::string& text) {
    console_.Error(text);
    ++otherFailures_;
  }

  // What image k's record holds besides its size, palette colours and pixels.
  ManifestImage Describe(const ArchiveReader& reader, FileSource& file, std::size_t k, const ImageResult& image,
                         const std::string& base, Layout layout) {
    ManifestImage entry;
    // The name alone, with no folder: as long as the base name allows.
    std::string name(base.size() + kOutputNameSuffixBytes + 1, '\0');
    MakeOutputName("", base, static_cast<int>(k), ImageFormat::kPng, name);
    entry.file = name.c_str();
    entry.width = image.width;
    entry.height = image.height;
    entry.recordSize = image.record.size();
    entry.chunkLength = static_cast<std::size_t>(reader.index().ChunkLength(k));
    // A record shorter than its header reads as zeros there, as the
    // conversion reads it.
    const std::span<const std::uint8_t> record = buffers_.record();
    std::copy_n(record.begin(), kRecordPaletteOffset, entry.header.begin());
    for (std::size_t e = 0; e < kPaletteEntries; ++e) {
      const std::uint8_t* stored = record.data() + kRecordPaletteOffset + 4 * StoredEntryFor(e);
      std::copy_n(stored, 4, entry.palette.begin() + static_cast<std::ptrdiff_t>(4 * e));
    }
    const std::size_t pixelsEnd = kRecordPixelOffset + image.pixels.size();
    if (image.record.size() > pixelsEnd) entry.trailing.assign(image.record.begin() + static_cast<std::ptrdiff_t>(pixelsEnd), image.record.end());
    if (layout == Layout::kTable) {
      std::array<std::uint8_t, 8> tableEntry{};
      if (file.ReadAt(static_cast<std::int64_t>(4 + 8 * k), tableEntry).value == 8) {
        entry.byte7 = tableEntry[3];
        entry.secondWord = LoadU32(tableEntry.data() + 4);
      }
    }
    return entry;
  }

  ArchiveBuffers& buffers_;
  Console& console_;
  ProblemLines lines_;
  std::unique_ptr<PngWriter> writer_;
  Palette palette_{};
  std::size_t otherFailures_ = 0;
};

}  // namespace

int RunUnpack(const UnpackSettings& settings, Console& console, std::stop_token stop) {
  auto buffers = ArchiveBuffers::Create();
  if (!buffers) {
    console.Error("out of memory");
    return 1;
  }
  if (!settings.outputDirectory.empty()) {
    if (const int error = platform::MakeFolder(settings.outputDirectory.c_str()); error != 0) {
      console.Error(settings.outputDirectory + ": cannot be made: " + SystemReason(error));
      return 1;
    }
  }
  Unpacker unpacker(*buffers, console);
  if (!unpacker.MakeWriter(settings.outputDirectory)) {
    console.Error("out of memory");
    return 1;
  }
  for (const std::string& archive : settings.archives) {
    if (stop.stop_requested()) break;
    unpacker.Unpack(archive, settings.outputDirectory, stop);
  }
  return unpacker.failures() == 0 && !stop.stop_requested() ? 0 : 1;
}

}  // namespace pallimor::cli
