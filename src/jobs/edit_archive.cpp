#include "jobs/edit_archive.h"

#include <array>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "archive/conversion.h"
#include "output/folder_handle.h"
#include "output/output_file.h"
#include "output/replace_file.h"
#include "pack/archive_manifest.h"
#include "pack/manifest.h"
#include "platform/file_system.h"

namespace pallimor {

namespace {

// "PATH: what[: the system's reason]", as grpconv reports an archive.
std::string ArchiveLine(const std::string& path, Problem problem, int systemError) {
  std::string line = path + ": " + std::string(Describe(problem));
  const std::string reason = SystemReason(systemError);
  if (!reason.empty()) line += ": " + reason;
  return line;
}

std::string PngName(const std::string& baseName, std::size_t k) {
  std::array<char, kOutputNameBufferSize> name{};
  MakeOutputName("", baseName, static_cast<int>(k), ImageFormat::kPng, name);
  return name.data();
}

}  // namespace

std::string UnpackFolder(const std::string& outputDirectory, const std::string& baseName) {
  return outputDirectory + baseName + "/";
}

std::optional<std::string> UnpackArchive(ByteSource& file, const std::string& path, const std::string& baseName,
                                         ArchiveBuffers& buffers, Palette& palette, PngWriter& writer,
                                         ProgressReceiver& progress, ProblemReceiver& problems,
                                         std::stop_token stop) {
  ArchiveReader reader(file, buffers);
  const IndexResult opened = reader.ReadIndex(&progress, stop);
  if (opened.stopped) return std::nullopt;
  if (opened.refused) return ArchiveLine(path, *opened.refused, opened.systemError);
  for (const Problem warning : opened.warnings.view()) problems.Report({warning});

  const std::string& outputDirectory = writer.directory();
  // A link or a file of that name is refused (platform::MakeFolder), so
  // nothing is written outside the folder.
  if (const int error = platform::MakeFolder((outputDirectory + baseName).c_str()); error != 0) {
    return outputDirectory + baseName + ": cannot be made: " + SystemReason(error);
  }
  writer.SetSubfolder(baseName + "/");

  pack::Manifest manifest = pack::ManifestOfArchive(reader, opened.layout);
  const std::size_t count = reader.imageCount();
  for (std::size_t k = 0; k < count; ++k) {
    if (stop.stop_requested()) return std::nullopt;
    progress.Progress(ProgressWord::Image(count, k));
    const ImageResult image = reader.ReadImage(k, palette);
    const int number = static_cast<int>(k);
    for (const Problem warning : image.warnings.view()) problems.Report({warning, number});
    if (image.skipped) {
      problems.Report({*image.skipped, number, {}, image.systemError});
      continue;
    }
    pack::ManifestImage entry = pack::ManifestEntryOf(reader, k, image, buffers.record(), PngName(baseName, k));
    DecodedImage decoded{buffers.image(), image.width, image.height, palette};
    const WriteResult written = writer.Write(decoded, baseName, number, OutputDepth::kIndexed, stop);
    if (written.problem) problems.Report(*written.problem);
    if (written.written) manifest.images.push_back(std::move(entry));
  }
  if (stop.stop_requested()) return std::nullopt;

  const std::string text = pack::WriteManifest(manifest);
  const std::string manifestName(pack::kManifestName);
  FileReplacer replacer;
  // Beside the images, in the folder opened as the writer opens theirs:
  // never through a link.
  const FolderHandle folder = FolderHandle::Open(outputDirectory.c_str(), baseName + "/");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const ReplaceResult replaced = replacer.ReplaceAt(folder, manifestName.c_str(), {bytes, text.size()}, stop);
  if (replaced.outcome == ReplaceOutcome::kFailed) {
    return UnpackFolder(outputDirectory, baseName) + manifestName + ": cannot be written: " +
           SystemReason(replaced.error);
  }
  return std::nullopt;
}

std::optional<std::string> PackFolder(pack::Packer& packer, const std::string& folder, const std::string& output,
                                      std::stop_token stop) {
  ArchiveWriter writer;
  if (const std::optional<pack::PackFailure> failure = packer.Pack(folder, writer, stop)) {
    if (failure->failure.problem == Problem::kStopped) return std::nullopt;
    return failure->message + "; no archive written";
  }
  FileReplacer replacer;
  const ReplaceResult replaced = replacer.Replace(output.c_str(), writer.bytes(), stop);
  if (replaced.outcome == ReplaceOutcome::kFailed) {
    return output + ": cannot be written: " + SystemReason(replaced.error) + "; no archive written";
  }
  return std::nullopt;
}

}  // namespace pallimor
