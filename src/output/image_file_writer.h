#pragma once
// What every image file writer does, whatever the format: it names the file,
// lays the whole file out in a block of its own (made once), and replaces
// the target through a temporary, reporting what goes wrong. BmpWriter and
// PngWriter only add the layout of their format; the renderer and grpconv's
// workers hold them as ImageFileWriter.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "archive/conversion.h"
#include "archive/problem.h"
#include "output/image_saver.h"
#include "output/output_file.h"
#include "output/replace_file.h"

namespace pallimor {

class ImageFileWriter : public ImageSaver {
 public:
  ~ImageFileWriter() override;
  ImageFileWriter(const ImageFileWriter&) = delete;
  ImageFileWriter& operator=(const ImageFileWriter&) = delete;

  ImageFormat format() const { return format_; }
  const std::string& directory() const { return directory_; }

  // Files go to directory() + `subfolder` from now on (empty, or ending with
  // '/'; the caller has made the folder). False when the two leave no room
  // for a file name: until the next call, every Write reports kNameTooLong.
  bool SetSubfolder(std::string_view subfolder);

  // Writes one image to a temporary file in the target's folder, renamed
  // over the target only when complete, so a failure or a stop never leaves
  // a truncated file nor harms an existing file of that name. Returns true
  // when the file was written; false after reporting kCannotWrite or
  // kNameTooLong (with the output path), or, with nothing reported, when the
  // stop token fired first.
  bool Write(const DecodedImage& image, std::string_view baseName, int imageNumber, OutputDepth depth,
             std::stop_token stop = {}) final;

 protected:
  // `directory` is empty (the current directory) or ends with '/'.
  ImageFileWriter(ImageFormat format, std::string directory, ProblemReceiver& problems);

  // The whole file of `image` laid out in the writer's block; empty when the
  // image cannot be written in this format (a size outside its limits).
  virtual std::span<const std::uint8_t> Assemble(const DecodedImage& image, OutputDepth depth) = 0;

 private:
  bool Fail(Problem problem, int imageNumber);

  ImageFormat format_;
  std::string directory_;
  ProblemReceiver& problems_;
  std::array<char, kOutputNameBufferSize> folder_{};  // directory_ + subfolder
  std::size_t folderLength_ = 0;
  bool folderFits_ = false;  // false: the folder leaves no room for a name
  std::array<char, kOutputNameBufferSize> name_{};
  FileReplacer replacer_;
};

}  // namespace pallimor
