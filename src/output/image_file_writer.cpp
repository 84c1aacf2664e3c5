#include "output/image_file_writer.h"

#include <algorithm>

namespace pallimor {

ImageFileWriter::ImageFileWriter(ImageFormat format, std::string directory)
    : format_(format), directory_(std::move(directory)) {
  SetSubfolder({});
}

ImageFileWriter::~ImageFileWriter() = default;

std::optional<Problem> ImageFileWriter::SetSubfolder(std::string_view subfolder) {
  opened_ = platform::FolderHandle();
  const std::size_t length = directory_.size() + subfolder.size();
  folderFits_ = length < folder_.size();
  if (!folderFits_) return Problem::kNameTooLong;
  char* at = std::copy(directory_.begin(), directory_.end(), folder_.data());
  std::copy(subfolder.begin(), subfolder.end(), at);
  folderLength_ = length;
  return std::nullopt;
}

WriteResult ImageFileWriter::Write(const DecodedImage& image, std::string_view baseName, int imageNumber,
                                   OutputDepth depth, std::stop_token stop) {
  const std::string_view folder = folderFits_ ? std::string_view(folder_.data(), folderLength_) : directory_;
  if (!folderFits_) return {false, ProblemReport{Problem::kNameTooLong, imageNumber, folder}};
  if (const auto problem = MakeOutputName(folder, baseName, imageNumber, format_, name_)) {
    // The full name has no buffer to live in: the folder stands for it.
    return {false, ProblemReport{*problem, imageNumber, folder}};
  }
  // A PNG file has no way to say "no pixel": its width and height start at 1.
  if (format_ == ImageFormat::kPng && image.PixelCount() == 0) return Fail(Problem::kEmptyPng, imageNumber);
  const std::span<const std::uint8_t> file = Assemble(image, depth);
  if (file.empty()) return Fail(Problem::kCannotWrite, imageNumber);

  if (!opened_.IsOpen()) {
    const std::string_view subfolder(folder_.data() + directory_.size(), folderLength_ - directory_.size());
    opened_ = platform::FolderHandle::Open(directory_.c_str(), subfolder);
    // Not kept: the next file looks the folder up again.
    if (!opened_.IsOpen()) return Fail(Problem::kCannotWrite, imageNumber, opened_.error());
  }
  if (folderOpened_) folderOpened_(name_.data());
  // The name was built in full for the messages; the held folder
  // takes the part after the folder.
  const ReplaceResult replaced = replacer_.ReplaceAt(opened_, name_.data() + folderLength_, file, stop);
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
