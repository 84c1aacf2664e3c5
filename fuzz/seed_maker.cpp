// Writes the seed corpora of the fuzz targets: archives of both layouts made
// by the archive builder (small and large images, two strips, partly
// transparent palettes, many chunks, empty and oversized images, cut and
// disordered tables, markers across the scan window), their compressed
// chunks, records, command lines and list operations. Archives named on the
// command line (the bundled samples) are added too, and their chunks.
//
//   fuzz_seed_maker CORPUS_FOLDER [ARCHIVE...]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/format.h"
#include "archive/image_record.h"
#include "archive/lz_codec.h"
#include "archive_builder/archive_builder.h"

namespace {

using namespace pallimor;
using builder::Bytes;
using builder::Image;
namespace fs = std::filesystem;

class Corpus {
 public:
  explicit Corpus(fs::path root) : root_(std::move(root)) {}

  void Add(const std::string& target, const std::string& name, const Bytes& bytes) const {
    const fs::path folder = root_ / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
  }
  void AddText(const std::string& target, const std::string& name, std::string_view text) const {
    Add(target, name, Bytes(text.begin(), text.end()));
  }

 private:
  fs::path root_;
};

void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t b = 0; b < 4; ++b) bytes[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
}

// A flat image with a few stripes: small once compressed.
Image StripedImage(int width, int height, bool partialAlpha) {
  std::mt19937 rng(static_cast<unsigned>(width * 7919 + height));
  Image image = builder::RandomImage(rng, 1, 1, partialAlpha);
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = static_cast<std::uint8_t>((i / 97) % 5 == 0 ? i % 256 : 3);
  }
  return image;
}

std::vector<Bytes> Chunks(const std::vector<Image>& images) {
  std::vector<Bytes> chunks;
  for (const Image& image : images) chunks.push_back(builder::CompressRecord(builder::MakeRecord(image)));
  return chunks;
}

// An image record whose width and height say what they like, compressed.
// Its palette is all zeros, so that hundreds of such chunks stay small.
Bytes ChunkWithSize(int width, int height, std::size_t pixelBytes) {
  Image image;
  image.width = 1;
  image.height = 1;
  image.pixels = {1};
  Bytes record = builder::MakeRecord(image);
  record.resize(kRecordPixelOffset + pixelBytes, 7);
  StoreU16(record.data() + kRecordWidthOffset, static_cast<std::uint32_t>(width));
  StoreU16(record.data() + kRecordHeightOffset, static_cast<std::uint32_t>(height));
  return builder::CompressRecord(record);
}

void AddArchive(const Corpus& corpus, const std::string& name, const Bytes& archive) {
  corpus.Add("fuzz_archive_index", name, archive);
  corpus.Add("fuzz_conversion", name, archive);
}

void AddArchives(const Corpus& corpus) {
  const std::vector<Image> three = {StripedImage(16, 8, false), StripedImage(200, 30, false),
                                        StripedImage(128, 4, true)};
  AddArchive(corpus, "table-three", builder::BuildTableArchive(three));
  AddArchive(corpus, "concatenated-three", builder::BuildConcatenatedArchive(three));
  AddArchive(corpus, "table-one-640x480", builder::BuildTableArchive({StripedImage(640, 480, false)}));
  AddArchive(corpus, "concatenated-1024x512-alpha", builder::BuildConcatenatedArchive({StripedImage(1024, 512, true)}));
  AddArchive(corpus, "concatenated-3x2", builder::BuildConcatenatedArchive({StripedImage(3, 2, true)}));

  // Noise compresses badly: a concatenated archive past the 64 KiB window.
  std::mt19937 rng(5);
  std::vector<Image> noisy;
  for (int k = 0; k < 3; ++k) noisy.push_back(builder::RandomImage(rng, 192, 192, k == 1));
  AddArchive(corpus, "concatenated-past-window", builder::BuildConcatenatedArchive(noisy));

  // 384 chunks: one more than the index holds.
  std::vector<Bytes> many(384, ChunkWithSize(1, 1, 1));
  AddArchive(corpus, "table-384", builder::BuildTableArchive(many));
  AddArchive(corpus, "concatenated-384", builder::BuildConcatenatedArchive(many));

  // Sizes the buffers cannot take, and empty images.
  AddArchive(corpus, "table-sizes", builder::BuildTableArchive(std::vector<Bytes>{
                                        ChunkWithSize(0, 10, 0), ChunkWithSize(10, 0, 0), ChunkWithSize(65535, 65535, 64),
                                        ChunkWithSize(1000, 700, 700'000), ChunkWithSize(1000, 719, 8)}));

  // A cut table, offsets past the end, descending and overlapping.
  Bytes table = builder::BuildTableArchive(Chunks(three));
  Bytes cutTable(table.begin(), table.begin() + 20);
  cutTable.resize(64, 0);
  AddArchive(corpus, "table-cut", cutTable);
  Bytes disordered = table;
  PutU32(disordered, 12, 0xFFFFF0);
  PutU32(disordered, 20, 0x20);
  AddArchive(corpus, "table-disordered", disordered);
  Bytes cutChunk(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(table.size() - 40));
  AddArchive(corpus, "table-cut-chunk", cutChunk);
  Bytes head16(table.begin(), table.begin() + 16);
  head16.resize(64, 0);
  AddArchive(corpus, "table-head-only", head16);
}

void AddStreams(const Corpus& corpus) {
  corpus.Add("fuzz_lz_decode", "literals", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x80, 9});
  corpus.Add("fuzz_lz_decode", "run", {0x80, 0x41, 0xFF, 0x0B});
  corpus.Add("fuzz_lz_decode", "longest", {0x80, 0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00});
  corpus.Add("fuzz_lz_decode", "cut", {0xC0, 0x41, 0x42, 0xFE});
  int n = 0;
  for (const Bytes& chunk : Chunks({StripedImage(200, 30, true), StripedImage(640, 480, false)})) {
    corpus.Add("fuzz_lz_decode", "chunk-" + std::to_string(n++), chunk);
  }
  std::mt19937 rng(9);
  corpus.Add("fuzz_lz_decode", "noise", builder::CompressRecord(builder::MakeRecord(builder::RandomImage(rng, 64, 64))));

  const Bytes record = builder::MakeRecord(StripedImage(130, 20, true));
  corpus.Add("fuzz_round_trip", "record", record);
  corpus.AddText("fuzz_round_trip", "markers", "\x03TM++TM++TM+TM++xTM++TMTM+++TM++");
  Bytes runs(5000, 'A');
  std::fill(runs.begin() + 2000, runs.end(), 'T');
  corpus.Add("fuzz_round_trip", "runs", runs);
}

void AddLines(const Corpus& corpus) {
  corpus.AddText("fuzz_pending_list", "appends", std::string("\x00\x05" "a.grp" "\x02\x02\x02\x03", 10));
  corpus.AddText("fuzz_pending_list", "fill", std::string("\x05\xff", 2) + std::string(255, 'p') + "\x02\x01\x10" +
                                                  std::string(16, 'q') + "\x02");
}

// A sample archive, and each of its chunks as a stream.
void AddSample(const Corpus& corpus, const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (archive.size() < 64) return;
  const std::string name = "sample-" + path.filename().string();
  AddArchive(corpus, name, archive);

  auto buffers = ArchiveBuffers::Create();
  MemorySource source(archive);
  ArchiveReader reader(source, *buffers);
  const bool built = !reader.ReadIndex().refused;
  const ArchiveIndex& index = reader.index();
  const auto size = static_cast<std::int64_t>(archive.size());
  if (!built || index.count == 0 || index.ChunkLength(0) <= 0 || index.ChunkStart(0) >= size) return;
  const auto start = archive.begin() + index.ChunkStart(0);
  const auto end = start + std::min<std::int64_t>(index.ChunkLength(0), size - index.ChunkStart(0));
  corpus.Add("fuzz_lz_decode", name + "-chunk0", Bytes(start, end));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER [ARCHIVE...]\n", argv[0]);
    return 2;
  }
  const Corpus corpus{fs::path(argv[1])};
  AddArchives(corpus);
  AddStreams(corpus);
  AddLines(corpus);
  for (int k = 2; k < argc; ++k) AddSample(corpus, argv[k]);
  return 0;
}
