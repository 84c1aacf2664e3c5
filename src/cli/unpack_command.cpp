#include "cli/unpack_command.h"

#include <algorithm>

#include "archive/archive_reader.h"
#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/conversion.h"
#include "archive/format.h"
#include "archive/palette.h"
#include "cli/problem_lines.h"
#include "output/base_name.h"
#include "output/folder_handle.h"
#include "output/png_writer.h"
#include "output/replace_file.h"
#include "pack/archive_manifest.h"
#include "pack/manifest.h"
#include "platform/file_system.h"

namespace pallimor::cli {

namespace {

class Unpacker {
 public:
  Unpacker(ArchiveBuffers& buffers, Console& console) : buffers_(buffers), console_(console), lines_(console) {}

  // The PNG writer for every archive, its blocks made once; false when the
  // memory cannot be had.
  bool MakeWriter(const std::string& outputDirectory) {
    writer_ = PngWriter::Create(outputDirectory, kPngDefaultLevel);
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
      lines_.Report({opened.refused->problem, -1, {}, opened.refused->systemError});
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
    // A folder that leaves no room for a name makes every image report the
    // name as too long.
    writer_->SetSubfolder(base + "/");

    pack::Manifest manifest = pack::ManifestOfArchive(reader, opened.layout);
    for (std::size_t k = 0; k < reader.imageCount(); ++k) {
      if (stop.stop_requested()) return Interrupted(folder);
      const ImageResult image = reader.ReadImage(k, palette_);
      const int number = static_cast<int>(k);
      for (const Problem warning : image.warnings.view()) lines_.Report({warning, number});
      if (image.skipped) {
        lines_.Report({image.skipped->problem, number, {}, image.skipped->systemError});
        continue;
      }
      pack::ManifestImage entry = pack::ManifestEntryOf(reader, k, image, buffers_.record(), PngName(base, k));
      DecodedImage decoded{buffers_.image(), image.width, image.height, palette_};
      const WriteResult written = writer_->Write(decoded, base, number, OutputDepth::kIndexed, stop);
      if (written.problem) lines_.Report(*written.problem);
      if (!written.written) continue;
      manifest.images.push_back(std::move(entry));
    }
    if (stop.stop_requested()) return Interrupted(folder);
    const std::string text = pack::WriteManifest(manifest);
    const std::string manifestName(pack::kManifestName);
    const std::string manifestPath = folder + manifestName;
    FileReplacer replacer;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // Beside the images, in the folder opened as the writer opens theirs:
    // never through a link.
    const FolderHandle archiveFolder = FolderHandle::Open(outputDirectory.c_str(), base + "/");
    const ReplaceResult replaced = replacer.ReplaceAt(archiveFolder, manifestName.c_str(), {bytes, text.size()}, stop);
    if (replaced.outcome == ReplaceOutcome::kStopped) return Interrupted(folder);
    if (replaced.outcome == ReplaceOutcome::kFailed) {
      Fail(manifestPath + ": cannot be written: " + SystemReason(replaced.error));
      return;
    }
    console_.Result(path + ": " + std::to_string(manifest.images.size()) + " image(s) unpacked to " + folder);
  }

 private:
  // A stop request came while `folder` was being filled: the PNG files
  // written are complete, but without archive.json the folder cannot be
  // packed back as it was.
  void Interrupted(const std::string& folder) { console_.Error(folder + ": interrupted; no archive.json written"); }

  void Fail(const std::string& text) {
    console_.Error(text);
    ++otherFailures_;
  }

  static std::string PngName(const std::string& base, std::size_t k) {
    std::array<char, kOutputNameBufferSize> name{};
    MakeOutputName("", base, static_cast<int>(k), ImageFormat::kPng, name);
    return name.data();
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
    return kExitFailure;
  }
  if (!settings.outputDirectory.empty()) {
    if (const int error = platform::MakeFolder(settings.outputDirectory.c_str()); error != 0) {
      console.Error(settings.outputDirectory + ": cannot be made: " + SystemReason(error));
      return kExitFailure;
    }
  }
  Unpacker unpacker(*buffers, console);
  if (!unpacker.MakeWriter(settings.outputDirectory)) {
    console.Error("out of memory");
    return kExitFailure;
  }
  for (const std::string& archive : settings.archives) {
    if (stop.stop_requested()) break;
    unpacker.Unpack(archive, settings.outputDirectory, stop);
  }
  if (stop.stop_requested()) {
    console.Error("interrupted; every file written is complete, the rest were not unpacked");
    return kExitInterrupted;
  }
  return unpacker.failures() == 0 ? kExitSuccess : kExitFailure;
}

}  // namespace pallimor::cli
