// Throughput of the LZ decoder on image records of the kinds archives hold
// (flat areas, gradients, noise, drawn pictures that mix them, drawn
// pictures made mostly of literals and row-above references, dithered bands,
// noise of few colours that compresses into short references, and streams
// made token by token whose reference lengths spread geometrically, steeper
// or flatter, at the row above or at other distances), next to
// the byte-at-a-time decoder written straight from the algorithm and memcpy
// of the same output size; and of the marker scan over a large concatenated
// archive, with the process's peak memory after each size.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/buffers.h"
#include "archive/format.h"
#include "archive/lz_codec.h"
#include "archive/lz_decode_paths.h"
#include "archive_builder/archive_builder.h"
#include "archive_builder/reference_lz.h"
#include "archive_builder/token_mix.h"

namespace {

using pallimor::builder::Bytes;

enum Kind {
  kFlat, kGradient, kNoise, kDrawn, kDrawnRows, kDithered, kShortMatch,
  kGeometric, kGeometricFlat, kGeometricSteep, kGeometricSteepest, kGeometricFewLiterals, kGeometricNear,
  kGeometricAnyDistance, kKindCount
};
const char* const kKindNames[] = {"flat",     "gradient", "noise",     "drawn",      "drawn-rows", "dithered", "short-match",
                                  "geo-0.88", "geo-0.95", "geo-0.75",  "geo-0.60",   "geo-lit25",  "geo-near", "geo-any"};
constexpr Kind kFirstTokenMix = kGeometric;

// The token mixes, from kGeometric on: drawn pictures whose matches are the
// row above, lengths each 0.88 times as frequent as the one before; flatter
// and steeper; a quarter literals; and references of every length at under
// 16 bytes back (patterns) and anywhere in the window.
const pallimor::builder::TokenMixShape kTokenMixes[] = {
    {0.58, 0.88, 0.027, 128, 128}, {0.58, 0.95, 0.027, 128, 128}, {0.58, 0.75, 0.027, 128, 128},
    {0.58, 0.60, 0.010, 128, 128}, {0.25, 0.88, 0.027, 128, 128}, {0.58, 0.88, 0.027, 1, 15},
    {0.58, 0.88, 0.027, 1, 1024},
};
static_assert(kFirstTokenMix + std::size(kTokenMixes) == kKindCount);

// Each row is the row above with about one pixel in eleven drawn anew (in
// short clusters): the chunk is mostly literals and references to the row
// above, 128 bytes back in the record's strips.
void DrawRows(std::mt19937& rng, pallimor::builder::Image& image) {
  const auto width = static_cast<std::size_t>(image.width);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t x = 0; x < width; ++x) image.pixels[x] = static_cast<std::uint8_t>(byte(rng));
  for (std::size_t at = width; at < image.pixels.size(); ++at) {
    image.pixels[at] = image.pixels[at - width];
  }
  for (std::size_t at = width; at < image.pixels.size();) {
    at += 2 + static_cast<std::size_t>(byte(rng) % 24);  // the unchanged stretch
    for (int n = byte(rng) % 3 == 0 ? 2 : 1; n > 0 && at < image.pixels.size(); --n, ++at) {
      image.pixels[at] = static_cast<std::uint8_t>(byte(rng));
      // The change carries down the rows below, as a drawn line does.
      for (std::size_t below = at + width; below < image.pixels.size(); below += width) image.pixels[below] = image.pixels[at];
    }
  }
}

pallimor::builder::Image MakeImage(Kind kind, int width, int height) {
  std::mt19937 rng(static_cast<unsigned>(kind) * 7 + static_cast<unsigned>(width));
  if (kind == kDrawn) return pallimor::builder::RandomImage(rng, width, height, true);
  pallimor::builder::Image image = pallimor::builder::RandomImage(rng, 1, 1);
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  if (kind == kDrawnRows) {
    DrawRows(rng, image);
    return image;
  }
  // A 4 x 4 ordered-dither matrix.
  static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t v = 0x31;
      if (kind == kGradient) v = static_cast<std::uint8_t>((x / 3 + y / 2) & 0xFF);
      if (kind == kNoise) v = static_cast<std::uint8_t>(rng());
      if (kind == kDithered) {
        // Bands 24 rows high, each two colours mixed in a level that
        // changes every 20 columns.
        const int band = y / 24;
        const int level = (x / 20 + band * 5) % 17;
        v = static_cast<std::uint8_t>(2 * band + (kBayer[y % 4][x % 4] < level ? 1 : 0));
      }
      if (kind == kShortMatch) {
        // Mostly few colours (matches of 2 to 4 bytes), some of any colour.
        v = static_cast<std::uint8_t>(rng() % 8 == 0 ? rng() : 0x40 + rng() % 8);
      }
      image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = v;
    }
  }
  return image;
}

struct Stream {
  Bytes compressed;
  std::size_t expanded;
};

const Stream& StreamFor(Kind kind, int width, int height) {
  static std::vector<std::pair<std::string, Stream>> cache;
  const std::string key = std::to_string(kind) + "/" + std::to_string(width) + "x" + std::to_string(height);
  for (auto& [k, s] : cache)
    if (k == key) return s;
  if (kind >= kFirstTokenMix) {
    std::mt19937 rng(static_cast<unsigned>(kind) * 7 + static_cast<unsigned>(width));
    const pallimor::builder::TokenMixChunk made =
        pallimor::builder::MakeTokenMixChunk(rng, kTokenMixes[kind - kFirstTokenMix], width, height);
    cache.emplace_back(key, Stream{made.chunk, made.record.size()});
    return cache.back().second;
  }
  const Bytes record = pallimor::builder::MakeRecord(MakeImage(kind, width, height));
  cache.emplace_back(key, Stream{pallimor::LzEncode(record, false).bytes, record.size()});
  return cache.back().second;
}

// What the decoder meets in a stream: the share of literal tokens, output
// bytes per token, and the shares of references that go 128 bytes back (the
// row above in a strip) and under 16 back (a repeating pattern).
struct TokenMix {
  double literalShare = 0;
  double bytesPerToken = 0;
  double rowAboveShare = 0;
  double nearShare = 0;
};

TokenMix MixOf(const Bytes& stream) {
  std::size_t literals = 0;
  std::size_t references = 0;
  std::size_t rowAbove = 0;
  std::size_t near = 0;
  std::size_t output = 0;
  for (std::size_t i = 0; i < stream.size();) {
    const unsigned flags = stream[i++];
    for (unsigned mask = 0x80; mask != 0 && i < stream.size(); mask >>= 1) {
      if (flags & mask) {
        ++literals;
        ++output;
        ++i;
        continue;
      }
      if (i + 1 >= stream.size()) break;
      const unsigned word = pallimor::LoadU16(stream.data() + i);
      i += 2;
      ++references;
      output += (word >> pallimor::kLzLengthShift) + pallimor::kLzMinLength;
      const std::size_t distance = pallimor::kLzWindow - (word & pallimor::kLzDistanceMask);
      if (distance == pallimor::kStripWidth) ++rowAbove;
      if (distance < 16) ++near;
    }
  }
  const double tokens = static_cast<double>(literals + references);
  const double refs = references == 0 ? 1.0 : static_cast<double>(references);
  return {static_cast<double>(literals) / tokens, static_cast<double>(output) / tokens,
          static_cast<double>(rowAbove) / refs, static_cast<double>(near) / refs};
}

std::string Describe(Kind kind, const Stream& stream) {
  const TokenMix mix = MixOf(stream.compressed);
  char text[192];
  std::snprintf(text, sizeof text, "%s, ratio %.2f, %.0f%% literals, %.1f B/token, %.0f%% refs at 128, %.0f%% under 16",
                kKindNames[kind], static_cast<double>(stream.expanded) / static_cast<double>(stream.compressed.size()),
                100 * mix.literalShare, mix.bytesPerToken, 100 * mix.rowAboveShare, 100 * mix.nearShare);
  return text;
}

void SetLabel(benchmark::State& state, Kind kind, const Stream& stream) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.expanded));
  state.SetLabel(Describe(kind, stream));
}

void BM_LzDecode(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const Stream& stream = StreamFor(kind, static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  auto buffers = pallimor::ArchiveBuffers::Create();
  for (auto _ : state) {
    benchmark::DoNotOptimize(pallimor::LzDecode(stream.compressed, buffers->record()));
    benchmark::ClobberMemory();
  }
  SetLabel(state, kind, stream);
}

void BM_PlainDecode(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const Stream& stream = StreamFor(kind, static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  auto buffers = pallimor::ArchiveBuffers::Create();
  for (auto _ : state) {
    benchmark::DoNotOptimize(pallimor::builder::ReferenceLzDecode(stream.compressed, buffers->record()));
    benchmark::ClobberMemory();
  }
  SetLabel(state, kind, stream);
}

void BM_Memcpy(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const Stream& stream = StreamFor(kind, static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  auto buffers = pallimor::ArchiveBuffers::Create();
  for (auto _ : state) {
    std::memcpy(buffers->record().data(), buffers->image().data(), stream.expanded);
    benchmark::ClobberMemory();
  }
  SetLabel(state, kind, stream);
}

void ImageArgs(benchmark::internal::Benchmark* b) {
  for (int kind = kFlat; kind < kKindCount; ++kind) {
    b->Args({kind, 640, 480});
    b->Args({kind, 800, 880});  // the largest that fits the record buffer at this width
  }
}

BENCHMARK(BM_LzDecode)->Apply(ImageArgs);
BENCHMARK(BM_PlainDecode)->Apply(ImageArgs);
BENCHMARK(BM_Memcpy)->Apply(ImageArgs);

// A concatenated archive file of `size` bytes: one chunk a MiB (so the
// whole file is scanned without filling the index), of noise that holds no
// other marker.
std::string MakeScanArchive(std::int64_t size) {
  const std::string path = "/tmp/pallimor-scan-bench-" + std::to_string(size) + ".grp";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return {};
  std::mt19937 rng(11);
  Bytes block(1 << 20);
  for (auto& b : block) b = static_cast<std::uint8_t>(rng());
  for (std::size_t p = 0; p + 4 <= block.size(); ++p)
    if (pallimor::LoadU32(block.data() + p) == pallimor::kMarkerWord) block[p] = 0;
  std::copy(pallimor::kMarker.begin(), pallimor::kMarker.end(), block.begin() + pallimor::kMarkerOffset);
  for (std::int64_t written = 0; written < size; written += static_cast<std::int64_t>(block.size())) {
    std::fwrite(block.data(), 1, block.size(), file);
  }
  std::fclose(file);
  return path;
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_ScanMarkers(benchmark::State& state) {
  const std::int64_t size = state.range(0) << 20;
  const std::string path = MakeScanArchive(size);
  auto buffers = pallimor::ArchiveBuffers::Create();
  pallimor::FileSource file(path);
  pallimor::ArchiveReader reader(file, *buffers);
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.ReadIndex());
  }
  const pallimor::ArchiveIndex& index = reader.index();
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["chunks"] = static_cast<double>(index.count);
  state.counters["peak_KiB"] = static_cast<double>(PeakKilobytes());
  std::remove(path.c_str());
}

BENCHMARK(BM_ScanMarkers)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Throughput of both decoders on every 640 x 480 record, measured
// alternately in this run, and the speed-up, lowest first: the figures the
// decoder is judged by (at least 2.5 GB/s on the drawn kinds, at least 4
// times the plain decoder on every kind).
void PrintSummary() {
  auto buffers = pallimor::ArchiveBuffers::Create();
  struct Row {
    Kind kind;
    double fast;
    double plain;
  };
  std::vector<Row> rows;
  for (int k = kFlat; k < kKindCount; ++k) {
    const auto kind = static_cast<Kind>(k);
    const Stream& stream = StreamFor(kind, 640, 480);
    // Best of several rounds of 50 decodes each, the two decoders taking
    // turns so that a busy machine slows both alike.
    auto round = [&](auto&& decode) {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < 50; ++i) {
        decode();
        benchmark::ClobberMemory();
      }
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 50;
    };
    double fast = 1e9;
    double plain = 1e9;
    for (int r = 0; r < 15; ++r) {
      fast = std::min(fast, round([&] { benchmark::DoNotOptimize(pallimor::LzDecode(stream.compressed, buffers->record())); }));
      plain = std::min(plain, round([&] { benchmark::DoNotOptimize(pallimor::builder::ReferenceLzDecode(stream.compressed, buffers->record())); }));
    }
    rows.push_back({kind, fast, plain});
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.plain / a.fast < b.plain / b.fast; });
  std::printf("\nlowest speed-up: %.2fx (%s); groups %s, patterns under 16 back %s\n",
              rows.front().plain / rows.front().fast, kKindNames[rows.front().kind],
              pallimor::LzDecodeUsesVectors() ? "in vector lanes" : "stepped through",
              pallimor::LzDecodeShuffles() ? "by pshufb" : "in 64-bit words");
  std::printf("%-12s %10s %10s %8s   %s\n", "640x480", "LzDecode", "plain", "speed-up", "stream");
  for (const Row& row : rows) {
    const double bytes = static_cast<double>(StreamFor(row.kind, 640, 480).expanded);
    std::printf("%-12s %6.2f GB/s %6.2f GB/s %7.2fx   %s\n", kKindNames[row.kind], bytes / row.fast / 1e9,
                bytes / row.plain / 1e9, row.plain / row.fast, Describe(row.kind, StreamFor(row.kind, 640, 480)).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
