#pragma once
// What every image file writer does, whatever the format: it names the file,
// lays the whole file out in a block of its own (made once), and replaces
// the target through a temporary, telling its caller what went wrong. BmpWriter and
// PngWriter only add the layout of their format; the renderer and grpconv's
// workers hold them as ImageFileWriter.
//
// The file's folder is opened at the first Write after the writer is made
// or SetSubfolder is called (the output folder by its path, a subfolder
// below it a name at a time without following links: FolderHandle) and
// kept for the files after it; each file is made and renamed relative to
// that descriptor. So a subfolder swapped for a symbolic link before the
// opening refuses the files (kCannotWrite with ELOOP), and one swapped after
// it leaves the files in the folder that was opened: nothing is written
// outside the output folder through a link.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "archive/conversion.h"
#include "archive/problem.h"
#include "platform/folder_handle.h"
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
  // '/'; the caller has made the folder), opened afresh by the next Write:
  // called before each archive, each archive's files go to the folder its
  // path names when it starts. kNameTooLong when the two leave no room for a
  // file name: until the next call, every Write fails with it.
  std::optional<Problem> SetSubfolder(std::string_view subfolder);

  // Writes one image to a temporary file in the target's folder, renamed
  // over the target only when complete, so a failure or a stop never leaves
  // a truncated file nor harms an existing file of that name.
  WriteResult Write(const DecodedImage& image, std::string_view baseName, int imageNumber, OutputDepth depth,
                    std::stop_token stop = {}) final;

  // `hook`, when given, is called with the output path of each file once
  // its folder is open and before the file is made in it (tests change the
  // tree there).
  void SetFolderOpenedHook(std::function<void(std::string_view path)> hook) { folderOpened_ = std::move(hook); }

 protected:
  // `directory` is empty (the current directory) or ends with '/'.
  ImageFileWriter(ImageFormat format, std::string directory);

  // The whole file of `image` laid out in the writer's block; empty when the
  // image cannot be written in this format (a size outside its limits).
  virtual std::span<const std::uint8_t> Assemble(const DecodedImage& image, OutputDepth depth) = 0;

 private:
  WriteResult Fail(Problem problem, int imageNumber, int systemError = 0);

  ImageFormat format_;
  std::string directory_;
  std::array<char, kOutputNameBufferSize> folder_{};  // directory_ + subfolder
  std::size_t folderLength_ = 0;
  bool folderFits_ = false;  // false: the folder leaves no room for a name
  std::array<char, kOutputNameBufferSize> name_{};
  platform::FolderHandle opened_;  // the files' folder, once a Write has opened it
  FileReplacer replacer_;
  std::function<void(std::string_view path)> folderOpened_;
};

}  // namespace pallimor
