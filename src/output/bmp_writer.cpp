#include "output/bmp_writer.h"

#include <algorithm>
#include <new>

#include "archive/archive_index.h"

namespace pallimor {

namespace {
constexpr char NumberCharacter(int v) { return static_cast<char>(v <= 9 ? '0' + v : 'A' + (v - 10)); }
}  // namespace

bool MakeOutputName(std::string_view directory, std::string_view baseName, int imageNumber,
                    std::array<char, kOutputNameBufferSize>& out) {
  constexpr std::string_view kExtension = ".BMP";
  if (imageNumber < 0 || imageNumber >= static_cast<int>(kMaxChunks)) return false;
  const std::size_t length = directory.size() + baseName.size() + 2 + kExtension.size();
  if (length >= out.size()) return false;  // the NUL needs its byte too

  char* at = out.data();
  at = std::copy(directory.begin(), directory.end(), at);
  at = std::copy(baseName.begin(), baseName.end(), at);
  *at++ = NumberCharacter(imageNumber >> 4);
  *at++ = NumberCharacter(imageNumber & 15);
  at = std::copy(kExtension.begin(), kExtension.end(), at);
  *at = '\0';
  return true;
}

std::unique_ptr<BmpWriter> BmpWriter::Create(std::string directory, ProblemReceiver& problems) {
  std::unique_ptr<BmpWriter> writer(new (std::nothrow) BmpWriter(std::move(directory), problems));
  if (!writer) return nullptr;
  writer->fileBlock_.reset(new (std::nothrow) std::uint8_t[kBmpFileBlockSize]);
  if (!writer->fileBlock_) return nullptr;
  return writer;
}

BmpWriter::BmpWriter(std::string directory, ProblemReceiver& problems)
    : directory_(std::move(directory)), problems_(problems) {}

BmpWriter::~BmpWriter() = default;

bool BmpWriter::WriteBmp(const DecodedImage& image, std::string_view baseName, int imageNumber, OutputDepth depth,
                         std::stop_token stop) {
  if (!MakeOutputName(directory_, baseName, imageNumber, name_)) {
    // The full name has no buffer to live in: the folder stands for it.
    problems_.Report({Problem::kNameTooLong, imageNumber, directory_});
    return false;
  }
  const std::size_t size = AssembleBmp(image, depth, std::span<std::uint8_t>(fileBlock_.get(), kBmpFileBlockSize));
  if (size == 0) return Fail(Problem::kCannotWrite, imageNumber);

  switch (replacer_.Replace(name_.data(), std::span<const std::uint8_t>(fileBlock_.get(), size), stop)) {
    case ReplaceOutcome::kReplaced: return true;
    case ReplaceOutcome::kStopped: return false;
    case ReplaceOutcome::kFailed: break;
  }
  return Fail(Problem::kCannotWrite, imageNumber);
}

bool BmpWriter::Fail(Problem problem, int imageNumber) {
  problems_.Report({problem, imageNumber, std::string_view(name_.data())});
  return false;
}

}  // namespace pallimor
