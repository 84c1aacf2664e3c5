#pragma once
// The bundled sample archives: drawn by our own code, kept small, in both
// layouts, with widths that are not multiples of 128, one over 640, and one
// palette with partly transparent colours.

#include <string>
#include <vector>

#include "archive_builder/archive_builder.h"

namespace pallimor::samples {

struct SampleArchive {
  std::string fileName;
  bool concatenated = false;  // the layout: concatenated chunks or a table
  std::vector<builder::Image> images;
};

std::vector<SampleArchive> MakeSamples();

// The archive's file contents.
builder::Bytes EncodeSample(const SampleArchive& sample);

}  // namespace pallimor::samples
