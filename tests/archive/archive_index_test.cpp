/*
 * Checks how an archive's index is built from raw bytes in both layouts: a table of offsets at the
 * head, or concatenated chunks found by scanning for the "TM++" marker. The tests patch byte
 * vectors in memory, then either read only the index through the fixture's Index() and compare
 * chunk bounds, or run a whole conversion through RecordedRun and compare progress words, reported
 * problems and the result. CountingSource sits between the bytes and the reader where a test needs
 * to measure the reads, act during one, or claim a file far larger than the memory it uses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stop_token>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/conversion.h"
#include "archive/format.h"
#include "support/archive_builder.h"
#include "support/recorders.h"

namespace pallimor {
namespace {

using testkit::Bytes;

// There is no bounds check: the vector must already hold four bytes from `at`. The low byte comes
// first, which the tests that patch single bytes of a word rely on.
void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value) { StoreU32(bytes.data() + at, value); }

// Overwrites four bytes in place. A chunk begins one byte before its marker, so a chunk meant to
// start at s needs its marker at s + 1.
void PutMarker(Bytes& bytes, std::size_t at) { std::memcpy(bytes.data() + at, "TM++", 4); }

// The table example: three entries at 0x20, 0x100 and 0x180 in 0x240 bytes.
Bytes TableExample() {
  Bytes file(0x240, 0);
  PutU32(file, 0, 3);
  PutU32(file, 4, 0x20);
  // The second word of entry 0 must not be zero or the file is refused; those of entries 1 and 2
  // stay zero here and are accepted.
  PutU32(file, 8, 0x40);
  PutU32(file, 12, 0x100);
  PutU32(file, 20, 0x180);
  return file;
}

// Equality is defaulted so that whole lists of chunks can be compared in one expectation.
struct Chunk {
  std::int64_t start;
  std::int64_t length;
  friend bool operator==(const Chunk&, const Chunk&) = default;
};

std::vector<Chunk> Chunks(const ArchiveIndex& index) {
  std::vector<Chunk> chunks;
  for (std::size_t k = 0; k < index.count; ++k) chunks.push_back({index.ChunkStart(k), index.ChunkLength(k)});
  return chunks;
}

// Counts the bytes asked of each read, to show the scan's window is fixed.
class CountingSource final : public ByteSource {
 public:
  // A negative `reportedSize` means the real size. A larger one makes a sparse archive whose tail
  // exists only as a number.
  CountingSource(const Bytes& bytes, std::int64_t reportedSize = -1) : inner_(bytes), size_(reportedSize) {}
  IoResult Size() override { return size_ >= 0 ? IoResult{size_} : inner_.Size(); }
  // The request is recorded and `onRead` runs before any byte is delivered, so a test's callback
  // acts while that read is still under way.
  IoResult ReadAt(std::int64_t offset, std::span<std::uint8_t> dst) override {
    largestRead = std::max(largestRead, dst.size());
    ++reads;
    if (onRead) onRead(reads);
    if (offset >= inner_.Size().value) {
      // Past the real bytes (a sparse archive): zeros.
      const std::int64_t left = Size().value - offset;
      // At or past the reported end nothing is left and the read gives 0 bytes; just before it,
      // the count is cut to what remains.
      const std::size_t n = left <= 0 ? 0 : std::min<std::size_t>(dst.size(), static_cast<std::size_t>(left));
      std::fill_n(dst.begin(), n, std::uint8_t{0});
      return {static_cast<std::int64_t>(n)};
    }
    return inner_.ReadAt(offset, dst);
  }
  std::size_t largestRead = 0;
  int reads = 0;
  std::function<void(int reads)> onRead;

 private:
  MemorySource inner_;
  std::int64_t size_;
};

class IndexTest : public ::testing::Test {
 protected:
  // The index is returned by value because the reader and its source end with this call. `opened`
  // is optional and receives the layout, refusal and warnings.
  ArchiveIndex Index(const Bytes& file, IndexResult* opened = nullptr) {
    CountingSource source(file);
    ArchiveReader reader(source, *buffers);
    const IndexResult result = reader.ReadIndex();
    if (opened != nullptr) *opened = result;
    return reader.index();
  }
  std::unique_ptr<ArchiveBuffers> buffers = ArchiveBuffers::Create();
};

TEST_F(IndexTest, TableExampleGivesItsThreeChunks) {
  const Bytes file = TableExample();
  IndexResult opened;
  // A chunk ends where the next begins and the last ends with the file: 0x100 - 0x20 = 0xE0, 0x180
  // - 0x100 = 0x80, 0x240 - 0x180 = 0xC0.
  EXPECT_EQ(Chunks(Index(file, &opened)), (std::vector<Chunk>{{0x20, 0xE0}, {0x100, 0x80}, {0x180, 0xC0}}));
  EXPECT_EQ(opened.layout, Layout::kTable);
  EXPECT_FALSE(opened.refused);
  EXPECT_TRUE(opened.warnings.empty());
}

// What unpacking keeps of the table besides the offsets: the header word's
// bytes 2 and 3 and each entry's fourth byte and second word, as stored.
TEST_F(IndexTest, TableEntriesAndHeaderWordAreKeptAsStored) {
  Bytes file = TableExample();
  file[2] = 0x34;  // byte 3 stays 0, as the validity rule wants
  // Entries are 8 bytes from offset 4, so 4 + 8 + 4 = 16 is the second word of entry 1.
  PutU32(file, 4 + 8 + 4, 0xA1B2C3D4);
  // Offset 23 is the top byte of entry 2's offset word. The same byte of entries 0 and 1 (7 and
  // 15) must be zero, but here a value is kept apart from the offset and the archive stays valid.
  file[4 + 16 + 3] = 0x5A;
  const ArchiveIndex index = Index(file);
  ASSERT_EQ(index.count, 3u);
  EXPECT_EQ(index.headerHigh, 0x0034);
  const std::uint8_t byte7[] = {0x00, 0x00, 0x5A};
  const std::uint32_t second[] = {0x40, 0xA1B2C3D4, 0};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(index.entries[k].byte7, byte7[k]) << k;
    EXPECT_EQ(index.entries[k].secondWord, second[k]) << k;
  }

  // The concatenated layout has no table: nothing is taken from its head.
  Bytes chunked(0x100, 0x11);
  PutMarker(chunked, 1);
  const ArchiveIndex scanned = Index(chunked);
  EXPECT_EQ(scanned.headerHigh, 0);
  EXPECT_EQ(scanned.entries[0].secondWord, 0u);
}

TEST(ArchiveRun, TableExampleReportsTheProgressWords) {
  const Bytes file = TableExample();
  MemorySource source(file);
  testkit::RecordedRun run;
  const RunResult result = run.Convert(source, "EXAMPLE");
  EXPECT_EQ(result.imageCount, 3u);
  // All bits set means analysing; after it the high 16 bits hold the image count and the low 16
  // bits the image number, counted from 0.
  EXPECT_EQ(run.progress.words, (std::vector<std::uint32_t>{0xFFFFFFFFu, 3 * 65536 + 0, 3 * 65536 + 1, 3 * 65536 + 2}));
}

// One byte of the valid table example to overwrite, so each case breaks a single rule.
struct BrokenTable {
  const char* name;
  std::size_t offset;
  std::uint8_t value;
};

class BrokenTables : public IndexTest, public ::testing::WithParamInterface<BrokenTable> {};

TEST_P(BrokenTables, AreNoArchive) {
  Bytes file = TableExample();
  file[GetParam().offset] = GetParam().value;
  if (GetParam().offset == 8) file[9] = 0;  // the whole second word zero
  IndexResult opened;
  Index(file, &opened);
  EXPECT_EQ(opened.refused, Problem::kNotAnArchive);

  MemorySource source(file);
  testkit::RecordedRun run;
  const RunResult result = run.Convert(source, "X");
  EXPECT_EQ(result.fatal, Problem::kNotAnArchive);
  EXPECT_EQ(run.progress.words, (std::vector<std::uint32_t>{0xFFFFFFFFu})) << "analysing, then nothing more";
  EXPECT_TRUE(run.sink.images.empty());
  // The -1 stands where a problem of one chunk has its number: the refusal concerns the whole
  // archive.
  EXPECT_EQ(run.problems.reports, (std::vector<testkit::RecordingProblems::Entry>{{Problem::kNotAnArchive, -1}}));
}

// Bytes 3, 7, 11 and 15 are the top bytes of the first four words, and any of them set refuses the
// file.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenTables,
                         ::testing::Values(BrokenTable{"SecondWordZero", 8, 0}, BrokenTable{"Byte7Set", 7, 1},
                                           BrokenTable{"Byte11Set", 11, 1}, BrokenTable{"Byte15Set", 15, 0x80},
                                           BrokenTable{"Byte3Set", 3, 1}, BrokenTable{"CountAndByte2Zero", 0, 0},
                                           BrokenTable{"FirstOffsetZero", 4, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ArchiveRun, CountZeroWithByte2SetIsAnArchiveWithoutImages) {
  Bytes file = TableExample();
  file[0] = 0;
  // The header word is now 0x00010000: its low half, the count, is 0, but the word itself is not,
  // which separates this file from the refused CountAndByte2Zero case.
  file[2] = 1;
  MemorySource source(file);
  testkit::RecordedRun run;
  const RunResult result = run.Convert(source, "X");
  EXPECT_TRUE(result.converted());
  EXPECT_EQ(result.imageCount, 0u);
  EXPECT_EQ(run.progress.words, (std::vector<std::uint32_t>{0xFFFFFFFFu}));
}

struct ScanCase {
  const char* name;
  std::size_t size;
  std::vector<std::size_t> markers;
  std::vector<Chunk> chunks;
};

class MarkerScan : public IndexTest, public ::testing::WithParamInterface<ScanCase> {};

// A marker is tested only up to size - 33, so a chunk found by the scan has at least 34 bytes: in
// 300 bytes a marker at 267 starts a chunk at 266, one at 268 is passed over. The filler 0x11
// occurs nowhere in the marker, so only the placed ones can match.
TEST_P(MarkerScan, FindsChunksOneByteBeforeEachTestedMarker) {
  const ScanCase& c = GetParam();
  Bytes file(c.size, 0x11);
  for (std::size_t at : c.markers) PutMarker(file, at);
  IndexResult opened;
  EXPECT_EQ(Chunks(Index(file, &opened)), c.chunks);
  EXPECT_EQ(opened.layout, Layout::kConcatenated);
}

// Window boundaries: the first window tests positions 0 to 65,531; 65,532
// to 65,535 are carried over; the second window ends at 131,063.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerScan,
    ::testing::Values(
        ScanCase{"Size600", 600, {1, 500}, {{0, 499}, {499, 101}}},
        ScanCase{"Size532MarkerAt500Untested", 532, {1, 500}, {{0, 532}}},
        ScanCase{"MarkerAtSizeMinus33", 300, {1, 267}, {{0, 266}, {266, 34}}},
        ScanCase{"MarkerAtSizeMinus32", 300, {1, 268}, {{0, 300}}},
        ScanCase{"Smallest", 64, {1, 31}, {{0, 30}, {30, 34}}},
        ScanCase{"LastOfFirstWindow", 200'000, {1, 65'531}, {{0, 65'530}, {65'530, 200'000 - 65'530}}},
        ScanCase{"FirstCarriedOver", 200'000, {1, 65'532}, {{0, 65'531}, {65'531, 200'000 - 65'531}}},
        ScanCase{"StraddlesTheCarry", 200'000, {1, 65'534}, {{0, 65'533}, {65'533, 200'000 - 65'533}}},
        ScanCase{"LastOfSecondWindow", 200'000, {1, 131'063}, {{0, 131'062}, {131'062, 200'000 - 131'062}}},
        ScanCase{"SecondCarry", 200'000, {1, 131'065}, {{0, 131'064}, {131'064, 200'000 - 131'064}}},
        ScanCase{"ShortLastWindow", 140'000, {1, 139'967}, {{0, 139'966}, {139'966, 34}}},
        ScanCase{"ShortLastWindowUntested", 140'000, {1, 139'968}, {{0, 140'000}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(IndexTest, MarkerInsideCompressedDataStartsAChunk) {
  std::mt19937 rng(1);
  const testkit::TestImage image = testkit::RandomImage(rng, 64, 64);
  Bytes chunk = testkit::CompressRecord(testkit::MakeRecord(image));
  const Bytes archive = testkit::BuildConcatenatedArchive(std::vector<Bytes>{chunk, chunk});
  // Shows first that the compressed data holds no marker by chance; otherwise the three chunks
  // expected below would prove nothing.
  EXPECT_EQ(Chunks(Index(archive)).size(), 2u);
  Bytes spoiled = archive;
  // The scan matches bytes without decoding. With a chunk of 1000 bytes the marker lands at 500,
  // giving {0, 499}, {499, 501} and the untouched {1000, 1000}.
  PutMarker(spoiled, chunk.size() / 2);
  EXPECT_EQ(Chunks(Index(spoiled)),
            (std::vector<Chunk>{{0, static_cast<std::int64_t>(chunk.size() / 2 - 1)},
                                {static_cast<std::int64_t>(chunk.size() / 2 - 1), static_cast<std::int64_t>(chunk.size() - chunk.size() / 2 + 1)},
                                {static_cast<std::int64_t>(chunk.size()), static_cast<std::int64_t>(chunk.size())}}));
}

TEST_F(IndexTest, ScanReadsThroughAFixedWindow) {
  Bytes file(3'000'000, 0);
  PutMarker(file, 1);
  // The bound of 40 keeps the last marker clear of the untested tail.
  for (std::size_t at = 1000; at + 40 < file.size(); at += 65'532) PutMarker(file, at);
  CountingSource source(file);
  ArchiveReader reader(source, *buffers);
  ASSERT_FALSE(reader.ReadIndex().refused);
  const ArchiveIndex& index = reader.index();
  // The loop places 2,998,960 / 65,532 + 1 = 46 markers; with the one at position 1 that makes 47
  // chunks.
  EXPECT_EQ(index.count, 1 + (file.size() - 1040) / 65'532 + 1);
  // Four bytes are carried from one window to the next, so a read never asks for more than the
  // rest of the window.
  EXPECT_LE(source.largestRead, kScanWindowSize - 4);
  EXPECT_EQ(index.offsets[index.count], static_cast<std::int64_t>(file.size()));
}

TEST_F(IndexTest, MoreThan383ChunksKeepTheFirst383) {
  Bytes concatenated(400 * 40 + 100, 0);
  for (std::size_t k = 0; k < 400; ++k) PutMarker(concatenated, 1 + 40 * k);
  const ArchiveIndex scanned = Index(concatenated);
  EXPECT_EQ(scanned.count, 383u);
  EXPECT_TRUE(scanned.overflowed);
  // Chunk 382 runs from 15,280 to 15,320. Had the start of the first chunk left out not been kept
  // as its end, it would run to the end of the file and measure 820 bytes.
  EXPECT_EQ(scanned.ChunkLength(382), 40) << "the last chunk held ends where the next one starts";

  Bytes table(4 + 8 * 400 + 400 * 8, 0);
  PutU32(table, 0, 400);
  for (std::uint32_t k = 0; k < 400; ++k) {
    PutU32(table, 4 + 8 * k, 4 + 8 * 400 + 8 * k);
    PutU32(table, 8 + 8 * k, 8);
  }
  const ArchiveIndex listed = Index(table);
  EXPECT_EQ(listed.count, 383u);
  EXPECT_TRUE(listed.overflowed);
  EXPECT_EQ(listed.ChunkLength(382), 8);
}

TEST_F(IndexTest, TableCutShortKeepsItsCompleteEntries) {
  Bytes file(64, 0);
  PutU32(file, 0, 10);  // ten entries would need 84 bytes
  // After the header word 60 bytes remain, room for seven whole entries and half of an eighth,
  // which is dropped.
  for (std::uint32_t k = 0; k < 7; ++k) PutU32(file, 4 + 8 * k, 60 + k);
  PutU32(file, 8, 1);
  IndexResult opened;
  const ArchiveIndex index = Index(file, &opened);
  EXPECT_FALSE(opened.refused);
  EXPECT_EQ(std::vector<Problem>(opened.warnings.view().begin(), opened.warnings.view().end()),
            std::vector<Problem>{Problem::kTableTruncated});
  EXPECT_EQ(index.count, 7u);
  EXPECT_TRUE(index.tableTruncated);
  // The slot after the last entry holds the file size, as it does for a complete table.
  EXPECT_EQ(index.offsets[7], 64);
}

TEST(ArchiveRun, SizesPast2GiBAreTakenWhole) {
  // The table example inside a 2 GiB + 0x240 file: as a signed 32-bit size
  // it would be negative; the real size keeps the archive.
  const Bytes file = TableExample();
  const std::int64_t size = (std::int64_t{1} << 31) + 0x240;
  CountingSource source(file, size);
  testkit::RecordedRun run;
  const RunResult result = run.Convert(source, "BIG");
  // A chunk that is too long is reported against its own number, 2, and does not make the run
  // fail; it still counts among the three images.
  EXPECT_TRUE(result.converted());
  EXPECT_EQ(result.imageCount, 3u);
  // The last chunk runs to the end of the file, far past the read buffer.
  EXPECT_NE(std::find(run.problems.reports.begin(), run.problems.reports.end(), testkit::RecordingProblems::Entry{Problem::kChunkTooLong, 2}),
            run.problems.reports.end());
}

// A 1 TiB sparse archive of the concatenated layout would take minutes to
// scan: a stop request ends the scan before the next 64 KiB window is read,
// and the run gives no image.
TEST(MarkerScan, AStopEndsTheScanOfAHugeArchiveWithinOneWindow) {
  Bytes head(kScanWindowSize, 0);  // then zeros to the end
  PutMarker(head, 1);
  constexpr std::int64_t kTebibyte = std::int64_t{1} << 40;
  for (const int stopAtRead : {1, 2, 7}) {
    SCOPED_TRACE("stop during read " + std::to_string(stopAtRead));
    // A stop request cannot be withdrawn, so each pass needs its own source.
    std::stop_source stop;
    CountingSource source(head, kTebibyte);
    source.onRead = [&](int reads) {
      if (reads == stopAtRead) stop.request_stop();
    };
    testkit::RecordedRun run;
    const RunResult result = run.Convert(source, "HUGE", stop.get_token());
    EXPECT_TRUE(result.stopped());
    EXPECT_EQ(result.imageCount, 0u);
    EXPECT_TRUE(run.sink.images.empty());
    EXPECT_TRUE(run.problems.reports.empty()) << "a stop is no problem";
    EXPECT_EQ(source.reads, stopAtRead) << "no window is read after the stop";
    EXPECT_EQ(run.progress.words, std::vector<std::uint32_t>{0xFFFFFFFFu});
  }
}

}  // namespace
}  // namespace pallimor
