#include "output/image_file_writer.h"

#include <algorithm>

namespace pallimor {

namespace {
// Room made at the start for grpconv's names: Linux's PATH_MAX.
constexpr std::size_t kSystemNameRoom = 4096;
}  // namespace

ImageFileWriter::ImageFileWriter(ImageFormat format, std::string directory, OutputPathLimit limit)
    : format_(format), limit_(limit), directory_(std::move(directory)) {
  const std::size_t room = limit_ == OutputPathLimit::kNameBuffer ? kOutputNameBufferSize : kSystemNameRoom;
  folder_.reserve(room);
  name_.resize(room);
  SetSubfolder({});
}

ImageFileWriter::~ImageFileWriter() = default;

std::optional<Problem> ImageFileWriter::SetSubfolder(std::string_view subfolder) {
  opened_ = platform::FolderHandle();
  const std::size_t length = directory_.size() + subfolder.size();
  folderFits_ = limit_ == OutputPathLimit::kSystem || length < kOutputNameBufferSize;
  if (!folderFits_) return Problem::kNameTooLong;
  folder_.assign(directory_).append(subfolder);
  return std::nullopt;
}

std::optional<WriteResult> ImageFileWriter::NameFile(std::string_view baseName, int imageNumber) {
  const std::string_view folder = folderFits_ ? std::string_view(folder_) : directory_;
  if (!folderFits_) return WriteResult{false, ProblemReport{Problem::kNameTooLong, imageNumber, folder}};
  std::size_t room = kOutputNameBufferSize;
  if (limit_ == OutputPathLimit::kSystem) {
    room = folder.size() + baseName.size() + kOutputNameSuffixBytes + 1;
    if (name_.size() < room) name_.resize(room);
  }
  if (const auto problem = MakeOutputName(folder, baseName, imageNumber, format_, std::span(name_.data(), room))) {
    // The full name has no buffer to live in: the folder stands for it.
    return WriteResult{false, ProblemReport{*problem, imageNumber, folder}};
  }
  return std::nullopt;
}

WriteResult ImageFileWriter::Write(const DecodedImage& image, std::string_view baseName, int imageNumber,
                                   OutputDepth depth, std::stop_token stop) {
  if (auto failed = NameFile(baseName, imageNumber)) return *failed;
  // A PNG file has no way to say "no pixel": its width and height start at 1.
  if (format_ == ImageFormat::kPng && image.PixelCount() == 0) return Fail(Problem::kEmptyPng, imageNumber);
  return Replace(Assemble(image, depth), imageNumber, std::move(stop));
}

WriteResult ImageFileWriter::WriteLaidOut(std::span<const std::uint8_t> file, std::string_view baseName,
                                          int imageNumber, std::stop_token stop) {
  if (auto failed = NameFile(baseName, imageNumber)) return *failed;
  return Replace(file, imageNumber, std::move(stop));
}

WriteResult ImageFileWriter::Replace(std::span<const std::uint8_t> file, int imageNumber, std::stop_token stop) {
  if (file.empty()) return Fail(Problem::kCannotWrite, imageNumber);
  if (!opened_.IsOpen()) {
    const std::string_view subfolder = std::string_view(folder_).substr(directory_.size());
    opened_ = platform::FolderHandle::Open(directory_.c_str(), subfolder);
    // Not kept: the next file looks the folder up again.
    if (!opened_.IsOpen()) return Fail(Problem::kCannotWrite, imageNumber, opened_.error());
  }
  if (folderOpened_) folderOpened_(name_.data());
  // The name was built in full for the messages; the held folder
  // takes the part after the folder.
  const ReplaceResult replaced = replacer_.ReplaceAt(opened_, name_.data() + folder_.size(), file, stop);
  switch (replaced.outcome) {
    case ReplaceOutcome::kReplaced: return {true, std::nullopt};
    case ReplaceOutcome::kStopped: return {false, std::nullopt};
    case ReplaceOutcome::kFailed: break;
  }
  return Fail(Problem::kCannotWrite, imageNumber, replaced.error);
}

WriteResult ImageFileWriter::Fail(Problem problem, int imageNumber, int systemError) {
  return {false, ProblemReport{problem, imageNumber, std::string_view(name_.data()), systemError}};
}

}  // namespace pallimor
