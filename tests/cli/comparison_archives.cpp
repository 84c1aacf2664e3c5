// comparison_archives DIR: writes the archives that compare_windows.py
// converts with two grpconv builds (both layouts, many images, every kind of
// alpha, odd sizes, and archives damaged in the ways that matter) into DIR,
// which must exist. Fixed seeds: the same files on every run and system.

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/archive_builder.h"

namespace {

using pallimor::builder::Bytes;
using pallimor::builder::Image;

Image WithAlpha(Image image, std::uint8_t (*alpha)(std::size_t entry)) {
  for (std::size_t e = 0; e < 256; ++e) image.palette[4 * e + 3] = alpha(e);
  return image;
}

bool Write(const std::string& folder, const char* name, const Bytes& bytes) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: comparison_archives DIR\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  std::mt19937 rng(15);
  using pallimor::builder::BuildConcatenatedArchive;
  using pallimor::builder::BuildTableArchive;
  using pallimor::builder::RandomImage;

  // Widths around the 128-column strips and the 4-byte row padding.
  const std::vector<Image> mixed = {
      RandomImage(rng, 1, 1), RandomImage(rng, 127, 3, true), RandomImage(rng, 128, 2),
      RandomImage(rng, 129, 5, true), RandomImage(rng, 301, 77),
  };
  // Opaque, fully transparent, only 0 and 127, partial, and alpha bytes
  // above 127 (they count as 127).
  const Image base = RandomImage(rng, 37, 19);
  const std::vector<Image> alpha = {
      WithAlpha(base, [](std::size_t) -> std::uint8_t { return 0x80; }),
      WithAlpha(base, [](std::size_t) -> std::uint8_t { return 0; }),
      WithAlpha(base, [](std::size_t e) -> std::uint8_t { return e % 2 == 0 ? 0 : 127; }),
      WithAlpha(base, [](std::size_t e) -> std::uint8_t { return static_cast<std::uint8_t>(e % 128); }),
      WithAlpha(base, [](std::size_t e) -> std::uint8_t { return static_cast<std::uint8_t>(0x80 + e % 128); }),
  };
  // More than 256 images: numbers past FF are named G0, G1, ...
  std::vector<Image> many;
  for (int k = 0; k < 260; ++k) many.push_back(RandomImage(rng, 1 + k % 5, 1 + k % 3, k % 7 == 0));

  // A table whose last chunk ends early, and one with a record that holds
  // only its header: the other images are still written.
  Bytes cut = BuildTableArchive(mixed);
  cut.resize(cut.size() - 40);
  std::vector<Bytes> chunks = {pallimor::builder::CompressRecord(pallimor::builder::MakeRecord(mixed[1])),
                               pallimor::builder::HeaderOnlyChunk(16, 16),
                               pallimor::builder::CompressRecord(pallimor::builder::MakeRecord(mixed[3]))};

  const bool written = Write(folder, "MIXED.GRP", BuildTableArchive(mixed)) &&
                       Write(folder, "mixed_cat.grp", BuildConcatenatedArchive(mixed)) &&
                       Write(folder, "Alpha.Set.GRP", BuildTableArchive(alpha)) &&
                       Write(folder, "ALPHACAT.GRP", BuildConcatenatedArchive(alpha)) &&
                       Write(folder, "MANY.GRP", BuildTableArchive(many)) &&
                       Write(folder, "CUT.GRP", cut) &&
                       Write(folder, "SHORT.GRP", BuildTableArchive(chunks)) &&
                       Write(folder, "NOTANARCHIVE.GRP", Bytes(300, 0x5A));
  if (!written) {
    std::fprintf(stderr, "comparison_archives: cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
