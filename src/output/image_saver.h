#pragma once
// Where the renderer sends each image to be saved as a file: an
// ImageFileWriter, which writes it at once, or grpconv's writer thread, which
// writes it while the next image is decoded.

#include <stop_token>
#include <string_view>

#include "archive/conversion.h"
#include "output/output_file.h"

namespace pallimor {

class ImageSaver {
 public:
  virtual ~ImageSaver() = default;

  // Saves the file of one image, named after `baseName` and `imageNumber`;
  // the stop token is checked while it is written. True when the file was
  // written, or handed on to be written; false after a reported problem or
  // a stop.
  virtual bool Write(const DecodedImage& image, std::string_view baseName, int imageNumber, OutputDepth depth,
                     std::stop_token stop = {}) = 0;
};

}  // namespace pallimor
