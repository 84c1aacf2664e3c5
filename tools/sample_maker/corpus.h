#pragma once
// Benchmark corpora: many archives of many images of one size, with the
// mixed flat, gradient and noise content of the tests' random images, or
// chunks made token by token to the mix of drawn pictures (lengths spread
// geometrically, references at the row above).

#include <string>

namespace pallimor::samples {

struct CorpusShape {
  int archives = 200;
  int imagesPerArchive = 8;
  int width = 640;
  int height = 480;
  bool geometric = false;  // token-mix chunks rather than compressed random images
};

// Writes A0000.GRP, A0001.GRP, ... into `folder` (which must exist),
// alternating the two layouts. False when a file cannot be written.
bool WriteCorpus(const std::string& folder, const CorpusShape& shape);

}  // namespace pallimor::samples
