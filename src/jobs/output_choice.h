#pragma once
// Where the desktop program's image files go and in which format: the
// options box's choice, held in memory for the run only. Read on the
// user-interface thread when a job that writes starts; that job keeps the
// writer it started with.

#include <string>

#include "output/output_file.h"

namespace pallimor {

struct OutputChoice {
  ImageFormat format = ImageFormat::kBmp;
  std::string directory;         // empty (the current folder) or ending in '/'
  std::string defaultDirectory;  // the program's own rule, which the options box can return to
};

}  // namespace pallimor
