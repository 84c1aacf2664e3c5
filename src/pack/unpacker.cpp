#include "pack/unpacker.h"

#include <array>
#include <new>
#include <utility>

#include "archive/archive_reader.h"
#include "archive/byte_source.h"
#include "archive/conversion.h"
#include "output/base_name.h"
#include "output/output_file.h"
#include "output/replace_file.h"
#include "pack/archive_manifest.h"
#include "pack/manifest.h"
#include "pack/unpack_folder.h"
#include "platform/file_system.h"
#include "platform/folder_handle.h"

namespace pallimor::pack {

namespace {

PackFailure Fail(Problem problem, std::string message, int systemError = 0) {
  return PackFailure{{problem, systemError}, std::move(message)};
}

std::string PngName(const std::string& base, std::size_t k) {
  // The name alone, with no folder: as long as the base name allows.
  std::string name(base.size() + kOutputNameSuffixBytes + 1, '\0');
  MakeOutputName("", base, static_cast<int>(k), ImageFormat::kPng, name);
  return name.c_str();
}

// A stop request came while `folder` was being filled: the PNG files
// written are complete, but the folder's archive.json is still the one that
// marks the unpack unfinished, so pack refuses the folder.
PackFailure Interrupted(const std::string& folder) {
  return Fail(Problem::kStopped,
              folder + ": interrupted; its archive.json marks the unpack unfinished: the folder cannot be packed until "
                       "it is unpacked again");
}

}  // namespace

std::unique_ptr<Unpacker> Unpacker::Create(std::string directory) {
  std::unique_ptr<Unpacker> unpacker(new (std::nothrow) Unpacker());
  if (!unpacker) return nullptr;
  unpacker->buffers_ = ArchiveBuffers::Create();
  unpacker->writer_ = PngWriter::Create(directory, kPngDefaultLevel, OutputPathLimit::kSystem);
  if (!unpacker->buffers_ || !unpacker->writer_) return nullptr;
  unpacker->directory_ = std::move(directory);
  return unpacker;
}

std::optional<PackFailure> Unpacker::Unpack(const std::string& path, bool force, ProblemReceiver& problems,
                                            std::stop_token stop, UnpackedArchive& done) {
  done = UnpackedArchive{};
  // The manifest and its strings are the standard library's to allocate;
  // running out of memory there ends the archive here.
  try {
    return UnpackArchive(path, force, problems, stop, done);
  } catch (const std::bad_alloc&) {
    return Fail(Problem::kOutOfMemory, path + ": out of memory");
  }
}

std::optional<PackFailure> Unpacker::UnpackArchive(const std::string& path, bool force, ProblemReceiver& problems,
                                                   std::stop_token stop, UnpackedArchive& done) {
  FileSource file(path);
  if (!file.IsOpen()) {
    return Fail(Problem::kReadFailed, path + ": cannot be read: " + SystemReason(file.openError()), file.openError());
  }
  ArchiveReader reader(file, *buffers_);
  const IndexResult opened = reader.ReadIndex(progress_);
  if (opened.refused) {
    problems.Report({opened.refused->problem, -1, {}, opened.refused->systemError});
    return std::nullopt;
  }
  for (const Problem warning : opened.warnings.view()) problems.Report({warning});

  const std::string base = BaseName(path);
  const std::string relative = subfolder_ + base;  // below the directory
  done.folder = directory_ + relative + platform::kSeparator;
  // Two archives of one base name would mix their images in one folder.
  for (const auto& [made, from] : made_) {
    if (made == done.folder) {
      return Fail(Problem::kSameFolderTwice, path + ": not unpacked: " + from + " was unpacked into " + done.folder +
                                                 " already, and has the same base name");
    }
  }
  // Whatever the folder holds is someone's work: only `force` writes over it.
  if (auto refused = CheckUnpackFolder(done.folder, force, done.replaced)) {
    refused->message = path + ": not unpacked: " + refused->message;
    return refused;
  }
  made_.emplace_back(done.folder, path);
  // A link or a file of that name is refused (platform::MakeFolder), so
  // nothing is written outside the folder.
  if (const int error = platform::MakeFolder((directory_ + relative).c_str()); error != 0) {
    return Fail(Problem::kCannotMakeFolder, directory_ + relative + ": cannot be made: " + SystemReason(error), error);
  }
  writer_->SetSubfolder(relative + platform::kSeparator);
  // Beside the images, in the folder opened as the writer opens theirs:
  // never through a link.
  const platform::FolderHandle archiveFolder = platform::FolderHandle::Open(directory_.c_str(), relative + platform::kSeparator);
  const std::string manifestName(kManifestName);
  FileReplacer replacer;
  const auto replaceManifest = [&](const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return replacer.ReplaceAt(archiveFolder, manifestName.c_str(), {bytes, text.size()}, stop);
  };
  // Before the first image, archive.json becomes a mark that this unpack has
  // not finished, which pack refuses: a folder whose unpack was interrupted,
  // or failed at an image, is never packed with the new images and those of
  // an earlier unpack, nor as a new archive of whatever images it holds. The
  // whole manifest replaces the mark once every image is written.
  const ReplaceResult marked = replaceManifest(UnfinishedManifest());
  if (marked.outcome == ReplaceOutcome::kStopped) {
    return Fail(Problem::kStopped, done.folder + ": interrupted before the first image; nothing written");
  }
  if (marked.outcome == ReplaceOutcome::kFailed) {
    return Fail(Problem::kCannotWrite, done.folder + manifestName + ": cannot be written: " + SystemReason(marked.error) +
                                           "; nothing unpacked", marked.error);
  }

  Manifest manifest = ManifestOfArchive(reader, opened.layout);
  std::string missing;  // the numbers of the images not unpacked, the first few
  std::size_t missingCount = 0;
  const auto notUnpacked = [&](std::size_t k) {
    if (++missingCount <= 8) missing += (missing.empty() ? "" : ", ") + std::to_string(k);
  };
  for (std::size_t k = 0; k < reader.imageCount(); ++k) {
    if (stop.stop_requested()) return Interrupted(done.folder);
    if (progress_) progress_->Progress(ProgressWord::Image(reader.imageCount(), k));
    const ImageResult image = reader.ReadImage(k, palette_);
    const int number = static_cast<int>(k);
    for (const Problem warning : image.warnings.view()) problems.Report({warning, number});
    if (image.skipped) {
      problems.Report({image.skipped->problem, number, {}, image.skipped->systemError});
      notUnpacked(k);
      continue;
    }
    ManifestImage entry = ManifestEntryOf(reader, k, image, buffers_->record(), PngName(base, k));
    DecodedImage decoded{buffers_->image(), image.width, image.height, palette_};
    const WriteResult written = writer_->Write(decoded, base, number, OutputDepth::kIndexed, stop);
    if (written.problem) problems.Report(*written.problem);
    if (!written.written) {
      notUnpacked(k);
      continue;
    }
    manifest.images.push_back(std::move(entry));
  }
  if (stop.stop_requested()) return Interrupted(done.folder);
  if (missingCount != 0) {
    // A manifest without them would pack an archive whose later images
    // moved to lower numbers: the mark stays.
    return Fail(Problem::kUnpackIncomplete, path + ": image(s) " + missing + (missingCount > 8 ? ", ..." : "") + " of " +
                                                std::to_string(reader.imageCount()) +
                                                " not unpacked: its archive.json marks the unpack unfinished, so " +
                                                done.folder + " cannot be packed");
  }

  const ReplaceResult replaced = replaceManifest(WriteManifest(manifest));
  if (replaced.outcome == ReplaceOutcome::kStopped) return Interrupted(done.folder);
  if (replaced.outcome == ReplaceOutcome::kFailed) {
    return Fail(Problem::kCannotWrite, done.folder + manifestName + ": cannot be written: " + SystemReason(replaced.error),
                replaced.error);
  }
  done.images = manifest.images.size();
  return std::nullopt;
}

}  // namespace pallimor::pack
