#include "corpus.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#include "archive/lz_codec.h"
#include "archive_builder/archive_builder.h"

namespace pallimor::samples {

namespace {

// Compressing is the slow part, so a pool of distinct chunks is made once
// and the archives draw their images from it in turn.
constexpr int kChunkPool = 16;

bool WriteFile(const std::string& path, const builder::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

bool WriteCorpus(const std::string& folder, const CorpusShape& shape) {
  std::mt19937 rng(20240601);
  std::vector<builder::Bytes> pool;
  std::vector<bool> markerFree;
  for (int i = 0; i < kChunkPool; ++i) {
    const builder::Image image = builder::RandomImage(rng, shape.width, shape.height, i % 4 == 3);
    LzEncoded encoded = LzEncode(builder::MakeRecord(image), true);
    markerFree.push_back(encoded.markerFree);
    pool.push_back(std::move(encoded.bytes));
  }
  for (int a = 0; a < shape.archives; ++a) {
    std::vector<builder::Bytes> chunks;
    bool concatenable = true;
    for (int k = 0; k < shape.imagesPerArchive; ++k) {
      const int pick = (a * shape.imagesPerArchive + k) % kChunkPool;
      chunks.push_back(pool[static_cast<std::size_t>(pick)]);
      concatenable = concatenable && markerFree[static_cast<std::size_t>(pick)];
    }
    // A chunk holding the marker would split in the concatenated layout.
    const bool concatenated = a % 2 == 1 && concatenable;
    char name[32];
    std::snprintf(name, sizeof name, "/A%04d.GRP", a);
    const builder::Bytes archive =
        concatenated ? builder::BuildConcatenatedArchive(chunks) : builder::BuildTableArchive(chunks);
    if (!WriteFile(folder + name, archive)) return false;
  }
  return true;
}

}  // namespace pallimor::samples
