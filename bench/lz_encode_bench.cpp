// Speed and output size of LzEncode, next to the greedy encoder of earlier
// versions, on image records of the kinds archives hold: the bundled
// samples, the drawn images of the benchmark corpus (flat areas, gradients
// and noise mixed) and pure noise. After the timings it prints, for each
// set, the uncompressed size, both encoders' output sizes and the time to
// pack one 640 x 480 record.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "archive/buffers.h"
#include "archive/lz_codec.h"
#include "archive_builder/archive_builder.h"
#include "greedy_lz_encode.h"
#include "samples.h"

namespace {

using pallimor::builder::Bytes;
using TestImage = pallimor::builder::Image;

TestImage NoiseImage(std::mt19937& rng, int width, int height) {
  TestImage image = pallimor::builder::RandomImage(rng, 1, 1);
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (auto& p : image.pixels) p = static_cast<std::uint8_t>(rng());
  return image;
}

struct RecordSet {
  std::string name;
  std::vector<Bytes> records;
};

const std::vector<RecordSet>& Sets() {
  static const std::vector<RecordSet> sets = [] {
    std::vector<RecordSet> made(3);
    made[0].name = "bundled samples";
    for (const auto& sample : pallimor::samples::MakeSamples()) {
      for (const TestImage& image : sample.images) made[0].records.push_back(pallimor::builder::MakeRecord(image));
    }
    // The images of the benchmark corpus (tools/sample_maker corpus).
    std::mt19937 rng(20240601);
    made[1].name = "drawn 640x480 (corpus)";
    for (int i = 0; i < 16; ++i) {
      made[1].records.push_back(pallimor::builder::MakeRecord(pallimor::builder::RandomImage(rng, 640, 480, i % 4 == 3)));
    }
    made[2].name = "noise 640x480";
    for (int i = 0; i < 4; ++i) made[2].records.push_back(pallimor::builder::MakeRecord(NoiseImage(rng, 640, 480)));
    return made;
  }();
  return sets;
}

std::size_t TotalSize(const std::vector<Bytes>& records) {
  std::size_t total = 0;
  for (const Bytes& r : records) total += r.size();
  return total;
}

// Encodes every record of the set per iteration with `encode` (a record in,
// its compressed size out) and reports the throughput and the ratio.
template <typename Encode>
void RunEncoder(benchmark::State& state, Encode encode) {
  const RecordSet& set = Sets()[static_cast<std::size_t>(state.range(0))];
  std::size_t compressed = 0;
  for (auto _ : state) {
    compressed = 0;
    for (const Bytes& record : set.records) compressed += encode(record);
    benchmark::ClobberMemory();
  }
  const std::size_t total = TotalSize(set.records);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
  state.counters["out_bytes"] = static_cast<double>(compressed);
  state.counters["ratio"] = static_cast<double>(total) / static_cast<double>(compressed);
  state.SetLabel(set.name);
}

void BM_LzEncode(benchmark::State& state) {
  pallimor::LzEncoder encoder(pallimor::kRecordBufferSize);
  Bytes out(pallimor::LzEncodedBound(pallimor::kRecordBufferSize));
  RunEncoder(state, [&](const Bytes& record) { return encoder.Encode(record, out, true).size; });
}

void BM_GreedyLzEncode(benchmark::State& state) {
  RunEncoder(state, [](const Bytes& record) { return pallimor::bench::GreedyLzEncode(record, true).bytes.size(); });
}

BENCHMARK(BM_LzEncode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GreedyLzEncode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Milliseconds per record of the set, the best of a few rounds.
template <typename Encode>
double MillisecondsPerRecord(const RecordSet& set, Encode&& encode) {
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (const Bytes& record : set.records) encode(record);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ms / static_cast<double>(set.records.size()));
  }
  return best;
}

void PrintSummary() {
  pallimor::LzEncoder encoder(pallimor::kRecordBufferSize);
  Bytes out(pallimor::LzEncodedBound(pallimor::kRecordBufferSize));
  std::printf("\n%-24s %12s %12s %12s %8s %10s %10s\n", "records", "uncompressed", "greedy", "LzEncode", "change",
              "greedy ms", "ms/record");
  for (const RecordSet& set : Sets()) {
    std::size_t greedy = 0;
    std::size_t priced = 0;
    bool neverBigger = true;
    for (const Bytes& record : set.records) {
      const std::size_t g = pallimor::bench::GreedyLzEncode(record, true).bytes.size();
      const std::size_t p = encoder.Encode(record, out, true).size;
      neverBigger = neverBigger && p <= g;
      greedy += g;
      priced += p;
    }
    const double greedyMs = MillisecondsPerRecord(set, [](const Bytes& r) { benchmark::DoNotOptimize(pallimor::bench::GreedyLzEncode(r, true)); });
    const double pricedMs = MillisecondsPerRecord(set, [&](const Bytes& r) { benchmark::DoNotOptimize(encoder.Encode(r, out, true)); });
    std::printf("%-24s %12zu %12zu %12zu %7.2f%% %10.2f %10.2f%s\n", set.name.c_str(), TotalSize(set.records), greedy,
                priced, 100.0 * (static_cast<double>(priced) - static_cast<double>(greedy)) / static_cast<double>(greedy),
                greedyMs, pricedMs, neverBigger ? "" : "  (some record came out bigger)");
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
