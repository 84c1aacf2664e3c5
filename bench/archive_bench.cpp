// Throughput of the LZ decoder on image records of the kinds archives hold
// (flat areas, gradients, noise, and drawn pictures that mix them), next to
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
#include "archive_builder/archive_builder.h"
#include "archive_builder/reference_lz.h"

namespace {

using pallimor::builder::Bytes;

enum Kind { kFlat, kGradient, kNoise, kDrawn };
const char* const kKindNames[] = {"flat", "gradient", "noise", "drawn"};

pallimor::builder::Image MakeImage(Kind kind, int width, int height) {
  std::mt19937 rng(static_cast<unsigned>(kind) * 7 + static_cast<unsigned>(width));
  if (kind == kDrawn) return pallimor::builder::RandomImage(rng, width, height, true);
  pallimor::builder::Image image = pallimor::builder::RandomImage(rng, 1, 1);
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t v = 0x31;
      if (kind == kGradient) v = static_cast<std::uint8_t>((x / 3 + y / 2) & 0xFF);
      if (kind == kNoise) v = static_cast<std::uint8_t>(rng());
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
  const Bytes record = pallimor::builder::MakeRecord(MakeImage(kind, width, height));
  cache.emplace_back(key, Stream{pallimor::LzEncode(record, false).bytes, record.size()});
  return cache.back().second;
}

void SetLabel(benchmark::State& state, Kind kind, const Stream& stream) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.expanded));
  state.SetLabel(std::string(kKindNames[kind]) + ", ratio " +
                 std::to_string(static_cast<double>(stream.expanded) / static_cast<double>(stream.compressed.size())).substr(0, 5));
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
  for (int kind = kFlat; kind <= kDrawn; ++kind) {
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

// The speed-up over the plain decoder, in this run, for the drawn 640 x 480
// record: the figure the decoder is judged by.
void PrintSpeedup() {
  const Stream& stream = StreamFor(kDrawn, 640, 480);
  auto buffers = pallimor::ArchiveBuffers::Create();
  auto time = [&](auto&& decode) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 300; ++i) {
      decode();
      benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const double plain = time([&] { benchmark::DoNotOptimize(pallimor::builder::ReferenceLzDecode(stream.compressed, buffers->record())); });
  const double fast = time([&] { benchmark::DoNotOptimize(pallimor::LzDecode(stream.compressed, buffers->record())); });
  std::printf("LzDecode speed-up over the plain decoder (drawn 640x480): %.2fx\n", plain / fast);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSpeedup();
  return 0;
}
