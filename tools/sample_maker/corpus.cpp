#include "corpus.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#include "archive/format.h"
#include "archive/lz_codec.h"
#include "archive_builder/archive_builder.h"
#include "archive_builder/token_mix.h"

namespace pallimor::samples {

namespace {

// Compressing is the slow part, so a pool of distinct chunks is made once
// and the archives draw their images from it in turn.
constexpr int kChunkPool = 16;

// Whether a stream holds the marker anywhere but at its bytes 1 to 4.
bool HoldsMarkerAfterStart(const builder::Bytes& stream) {
  for (std::size_t p = 0; p + 4 <= stream.size(); ++p) {
    if (p != kMarkerOffset && LoadU32(stream.data() + p) == kMarkerWord) return true;
  }
  return false;
}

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
    if (shape.geometric) {
      builder::TokenMixChunk made = builder::MakeTokenMixChunk(rng, builder::TokenMixShape{}, shape.width, shape.height);
      markerFree.push_back(!HoldsMarkerAfterStart(made.chunk));
      pool.push_back(std::move(made.chunk));
      continue;
    }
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
