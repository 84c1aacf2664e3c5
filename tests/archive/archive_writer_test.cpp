// ArchiveWriter: the table and concatenated layouts it lays out read back
// through ArchiveReader as the records it was given, with the table's bytes
// where they belong, and what the readers would not read back is refused.

#include "archive/archive_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <stop_token>

#include "archive/archive_reader.h"
#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/format.h"
#include "archive/limits.h"
#include "support/archive_builder.h"

namespace pallimor {
namespace {

using testkit::Bytes;

// Reads an archive with fresh buffers and returns its records in archive order. Each record is
// copied into its own vector before the next ReadImage call, because the calls share one set of
// buffers. The checks are EXPECT, not ASSERT, since an ASSERT cannot be used in a function that
// returns a value.
std::vector<Bytes> ReadBack(std::span<const std::uint8_t> archive, Layout expected) {
  auto buffers = ArchiveBuffers::Create();
  MemorySource source(archive);
  ArchiveReader reader(source, *buffers);
  const IndexResult opened = reader.ReadIndex();
  EXPECT_FALSE(opened.refused);
  EXPECT_EQ(opened.layout, expected);
  std::vector<Bytes> records;
  Palette palette{};
  for (std::size_t k = 0; k < reader.imageCount(); ++k) {
    const ImageResult image = reader.ReadImage(k, palette);
    EXPECT_FALSE(image.skipped) << k;
    records.emplace_back(image.record.begin(), image.record.end());
  }
  return records;
}

// The widths are 40, 130 and 220 for k = 0, 1 and 2, so the first image fits in one 128-column
// strip and the others need two. One seed gives the same records on each run.
std::vector<Bytes> Records(unsigned seed, int count) {
  std::mt19937 rng(seed);
  std::vector<Bytes> records;
  for (int k = 0; k < count; ++k) records.push_back(testkit::MakeRecord(testkit::RandomImage(rng, 40 + 90 * k, 7, k == 1)));
  return records;
}

TEST(ArchiveWriter, LaysOutTheTableWithItsEntriesBytes) {
  const std::vector<Bytes> records = Records(1, 3);
  ArchiveWriter writer;
  writer.Begin(Layout::kTable, 0x0012);
  using Follows = TableEntry::Follows;
  // Three ways to set an entry's second word: the 5 gives way to the record's size, 0x01000007
  // keeps its top byte and takes the chunk length below it, and 0xDEADBEEF is stored as given.
  ASSERT_FALSE(writer.Add(records[0], {0, 5, Follows::kRecordSize}));
  ASSERT_FALSE(writer.Add(records[1], {0, 0x01000007, Follows::kChunkLength}));
  ASSERT_FALSE(writer.Add(records[2], {0x9C, 0xDEADBEEF}));
  ASSERT_FALSE(writer.Finish());
  const std::span<const std::uint8_t> archive = writer.bytes();
  EXPECT_EQ(LoadU32(archive.data()), 0x00120003u);
  // Chunks start right behind the first word and the three 8-byte entries, at 4 + 24 = 28, and
  // follow one another without gaps. The sum of the chunk lengths must therefore end at the
  // archive's size.
  std::size_t offset = 4 + 8 * 3;
  for (std::size_t k = 0; k < 3; ++k) {
    // The offset fills just three bytes of the entry. The fourth is a field of its own, 0x9C in
    // entry 2, so a 32-bit load would give a wrong offset there.
    EXPECT_EQ(LoadU24(archive.data() + 4 + 8 * k), offset) << k;
    offset += writer.chunkLength(k);
  }
  EXPECT_EQ(offset, archive.size());
  EXPECT_EQ(LoadU32(archive.data() + 8), records[0].size());                          // follows the record
  EXPECT_EQ(LoadU32(archive.data() + 16), 0x01000000u | writer.chunkLength(1));       // follows the chunk, top byte kept
  EXPECT_EQ(archive[4 + 8 * 2 + 3], 0x9C);
  EXPECT_EQ(LoadU32(archive.data() + 24), 0xDEADBEEFu);
  EXPECT_EQ(ReadBack(archive, Layout::kTable), records);
}

TEST(ArchiveWriter, KeepsOneMarkerPerChunkInTheConcatenatedLayout) {
  // Records whose data holds bytes that make the marker in references and
  // flag bytes, and the marker itself within the window.
  std::vector<Bytes> records = Records(2, 3);
  // The pieces begin at the pixels, so the header and palette stay as made. A piece is 7 bytes
  // long, and the bound i + 8 keeps the last one inside the record.
  for (std::size_t i = kRecordPixelOffset; i + 8 < records[1].size(); i += 97) {
    const std::uint8_t piece[] = {'T', 'M', '+', '+', 0x54, 0x4D, 0x2B};
    std::copy(std::begin(piece), std::end(piece), records[1].begin() + static_cast<std::ptrdiff_t>(i));
  }
  ArchiveWriter writer;
  writer.Begin(Layout::kConcatenated);
  for (const Bytes& record : records) ASSERT_FALSE(writer.Add(record));
  ASSERT_FALSE(writer.Finish());
  EXPECT_EQ(ReadBack(writer.bytes(), Layout::kConcatenated), records);
}

TEST(ArchiveWriter, LengthensAShortConcatenatedArchiveWithoutChangingItsRecord) {
  // A 1 x 1 image whose record is nearly all zeros compresses to very little, which forces the
  // writer to lengthen the archive. ReadBack compares whole records, so added bytes that decoded
  // into the record would fail the test.
  Bytes record(kRecordPixelOffset + 1, 0);
  std::copy(kMarker.begin(), kMarker.end(), record.begin());
  record[kRecordWidthOffset] = 1;
  record[kRecordHeightOffset] = 1;
  ArchiveWriter writer;
  writer.Begin(Layout::kConcatenated);
  ASSERT_FALSE(writer.Add(record));
  ASSERT_FALSE(writer.Finish());
  EXPECT_GE(writer.bytes().size(), static_cast<std::size_t>(kMinimumArchiveSize));
  EXPECT_EQ(ReadBack(writer.bytes(), Layout::kConcatenated), std::vector<Bytes>{record});
}

struct RefusalCase {
  const char* name;
  Layout layout;
  Problem expected;
  void (*fill)(ArchiveWriter& writer, const std::vector<Bytes>& records);
};

// The fields refused here are accepted elsewhere: entry 2 of the layout test has a first field of
// 0x9C, and a second word of 0 passes in the stop test, where Follows::kChunkLength replaces it.
const RefusalCase kRefusals[] = {
    {"no images", Layout::kTable, Problem::kPackTooManyImages, [](ArchiveWriter&, const std::vector<Bytes>&) {}},
    {"byte 7 of entry 1", Layout::kTable, Problem::kPackTableRuleBroken,
     [](ArchiveWriter& w, const std::vector<Bytes>& r) {
       (void)w.Add(r[0], {0, 1});
       (void)w.Add(r[1], {1, 1});
     }},
    {"second word of entry 0 zero", Layout::kTable, Problem::kPackTableRuleBroken,
     [](ArchiveWriter& w, const std::vector<Bytes>& r) { (void)w.Add(r[0], {0, 0}); }},
    {"offsets past 24 bits", Layout::kTable, Problem::kPackOffsetsTooLarge,
     [](ArchiveWriter& w, const std::vector<Bytes>&) {
       // A chunk of kReadBufferSize is 602,112 bytes, so the 29th starts past 28 * 602,112 =
       // 16,859,136, over the 24-bit limit of 16,777,216. The 28th still starts below it, so fewer
       // chunks would not do.
       const Bytes big(kReadBufferSize, 0);
       for (int k = 0; k < 29; ++k) w.AddChunk(big, {0, 1});
     }},
    {"record without its marker", Layout::kConcatenated, Problem::kPackNoLeadingMarker,
     [](ArchiveWriter& w, const std::vector<Bytes>& r) {
       Bytes record = r[0];
       record[0] = 'X';
       EXPECT_EQ(w.Add(record), Problem::kPackNoLeadingMarker);
     }},
};

TEST(ArchiveWriter, RefusesWhatTheReadersWouldNotReadBack) {
  const std::vector<Bytes> records = Records(3, 2);
  for (const RefusalCase& c : kRefusals) {
    SCOPED_TRACE(c.name);
    ArchiveWriter writer;
    writer.Begin(c.layout);
    c.fill(writer, records);
    // Finish on an empty writer reports kPackTooManyImages, so after a refused Add it could not
    // give the expected problem. The "no images" case is the one that wants that answer.
    if (writer.count() == 0 && c.expected != Problem::kPackTooManyImages) continue;  // refused by Add
    EXPECT_EQ(writer.Finish(), c.expected);
    EXPECT_TRUE(writer.bytes().empty());
  }
}

TEST(ArchiveWriter, RefusesRecordsThatDoNotFitTheBuffers) {
  ArchiveWriter writer;
  writer.Begin(Layout::kTable);
  EXPECT_EQ(writer.Add(Bytes(kRecordBufferSize + 1, 0)), Problem::kPackRecordTooLarge);
  // Noise filling the record buffer compresses to more than the read buffer.
  std::mt19937 rng(4);
  // Exactly full, so the size check that refused the record above lets this one through and the
  // refusal comes from its compressed length.
  Bytes noise(kRecordBufferSize);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  EXPECT_EQ(writer.Add(noise), Problem::kPackChunkTooLong);
  EXPECT_EQ(writer.count(), 0u);
}

// A stop request is seen while a record is compressed: nothing is added,
// and the writer goes on as before for the next record.
TEST(ArchiveWriter, AStopRequestLeavesTheArchiveAsItWas) {
  const std::vector<Bytes> records = Records(2, 2);
  const TableEntry entry{0, 0, TableEntry::Follows::kChunkLength};
  ArchiveWriter writer;
  writer.Begin(Layout::kTable);
  ASSERT_FALSE(writer.Add(records[0], entry));
  std::stop_source stop;
  stop.request_stop();
  // The token is already stopped when Add gets it. The same record is then added without a token,
  // and the final count of 2 shows that the stopped attempt left no entry behind.
  EXPECT_EQ(writer.Add(records[1], entry, stop.get_token()), Problem::kStopped);
  EXPECT_EQ(writer.count(), 1u);
  ASSERT_FALSE(writer.Add(records[1], entry));
  EXPECT_FALSE(writer.Finish());
  EXPECT_EQ(writer.count(), 2u);
}

}  // namespace
}  // namespace pallimor
