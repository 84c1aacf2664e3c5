#pragma once
// Where the renderer sends each image to be saved as a file: an
// ImageFileWriter, which writes it at once, or grpconv's writer thread, which
// writes it while the next image is decoded.

#include <optional>
#include <stop_token>
#include <string_view>

#include "archive/conversion.h"
#include "archive/problem.h"
#include "output/output_file.h"

namespace pallimor {

// What became of one image file: written (or handed on to be written),
// stopped before it was complete (neither a file nor a problem), or the
// problem for the caller to report, with the output path (the folder for
// kNameTooLong; valid until the next Write) and the system's reason.
struct WriteResult {
  bool written = false;
  std::optional<ProblemReport> problem;
};

class ImageSaver {
 public:
  virtual ~ImageSaver() = default;

  // Saves the file of one image, named after `baseName` and `imageNumber`;
  // the stop token is checked while it is written.
  virtual WriteResult Write(const DecodedImage& image, std::string_view baseName, int imageNumber, OutputDepth depth,
                            std::stop_token stop = {}) = 0;
};

}  // namespace pallimor
