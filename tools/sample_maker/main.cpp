// sample_maker: writes the bundled sample archives, or a benchmark corpus.
//   sample_maker samples DIR
//   sample_maker corpus DIR [ARCHIVES IMAGES WIDTH HEIGHT [geometric]]

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "corpus.h"
#include "samples.h"

namespace {

// Status 2 marks a bad command line, while a failed write returns 1.
int Usage() {
  std::fputs("usage: sample_maker samples DIR\n       sample_maker corpus DIR [ARCHIVES IMAGES WIDTH HEIGHT [geometric]]\n",
             stderr);
  return 2;
}

// Stops at the first file that fails, leaving those already written in place.
int WriteSamples(const std::string& folder) {
  for (const pallimor::samples::SampleArchive& sample : pallimor::samples::MakeSamples()) {
    const std::string path = folder + "/" + sample.fileName;
    const pallimor::builder::Bytes bytes = pallimor::samples::EncodeSample(sample);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open stays failed through the write, so a missing folder is caught
    // here too.
    if (!out) {
      std::fprintf(stderr, "sample_maker: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  const std::string folder = argv[2];
  if (command == "samples" && argc == 3) return WriteSamples(folder);
  // The count includes the program name: 3 means no numbers, 7 all four, 8 a trailing word as
  // well. Any other eighth argument falls through to the usage text.
  const bool geometric = argc == 8 && std::string(argv[7]) == "geometric";
  if (command == "corpus" && (argc == 3 || argc == 7 || geometric)) {
    pallimor::samples::CorpusShape shape;
    // The values fill the struct by position, so this order must match its field order. Without
    // numbers the struct's defaults stand.
    if (argc >= 7) shape = {std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), geometric};
    // atoi yields 0 for text that does not start with a number, so such arguments are refused here
    // along with zero and negatives.
    if (shape.archives < 1 || shape.imagesPerArchive < 1 || shape.width < 1 || shape.height < 1) return Usage();
    if (!pallimor::samples::WriteCorpus(folder, shape)) {
      std::fprintf(stderr, "sample_maker: cannot write the corpus into %s\n", folder.c_str());
      return 1;
    }
    return 0;
  }
  return Usage();
}
