// The reading API: what ReadIndex and ReadImage give for whole and damaged
// archives, and the whole decoded record the unpacking commands take.

#include "archive/archive_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "archive/format.h"
#include "archive/image_record.h"
#include "support/archive_builder.h"
#include "support/recorders.h"

namespace pallimor {
namespace {

using testkit::Bytes;

std::vector<Problem> Listed(const ProblemList& list) { return {list.view().begin(), list.view().end()}; }

class ReaderTest : public ::testing::Test {
 protected:
  std::unique_ptr<ArchiveBuffers> buffers = ArchiveBuffers::Create();
  Palette palette{};
};

// A table archive of 64 bytes whose three entries point at 0x1C, 0x1000
// and 0x1100: chunk 0 is cut by the end of the file, chunk 1 lies wholly
// past it, chunk 2 ends (at the file's end) before it starts. Every reader
// must give these reasons, image 0's truncation included.
TEST_F(ReaderTest, ChunkStartingPastTheEndOfASmallTable) {
  Bytes file(64, 0);
  StoreU32(file.data() + 0, 3);
  StoreU32(file.data() + 4, 0x1C);
  StoreU32(file.data() + 8, 0x40);
  StoreU32(file.data() + 12, 0x1000);
  StoreU32(file.data() + 20, 0x1100);
  MemorySource source(file);
  ArchiveReader reader(source, *buffers);
  testkit::RecordingProgress progress;
  const IndexResult opened = reader.ReadIndex(&progress);
  ASSERT_FALSE(opened.refused);
  EXPECT_EQ(progress.words, std::vector<std::uint32_t>{0xFFFF'FFFFu});
  ASSERT_EQ(reader.imageCount(), 3u);

  const ImageResult first = reader.ReadImage(0, palette);
  // 36 zero bytes decode to zeros: an image of width and height 0, used.
  EXPECT_EQ(Listed(first.warnings), (std::vector<Problem>{Problem::kChunkTruncated, Problem::kEmptyImage}));
  EXPECT_FALSE(first.skipped);
  EXPECT_TRUE(first.recordDecoded);
  EXPECT_TRUE(first.pixels.empty());

  const ImageResult second = reader.ReadImage(1, palette);
  EXPECT_TRUE(second.warnings.empty());
  EXPECT_EQ(second.skipped, Problem::kChunkPastEnd);
  EXPECT_FALSE(second.recordDecoded);
  EXPECT_TRUE(second.record.empty());

  EXPECT_EQ(reader.ReadImage(2, palette).skipped, Problem::kChunkEndsBeforeStart);
}

// The record comes back whole: header, stored palette, strips and the bytes
// behind them, as long as it was decoded; the pixels are untiled beside it.
TEST_F(ReaderTest, GivesTheWholeRecordAndTheIndexImage) {
  std::mt19937 rng(5);
  const testkit::TestImage image = testkit::RandomImage(rng, 200, 3, true);
  Bytes record = testkit::MakeRecord(image);
  for (int i = 0; i < 37; ++i) record.push_back(static_cast<std::uint8_t>(0xA0 + i));  // bytes after the pixels
  const Bytes archive = testkit::BuildTableArchive(std::vector<Bytes>{testkit::CompressRecord(record)});

  MemorySource source(archive);
  ArchiveReader reader(source, *buffers);
  ASSERT_FALSE(reader.ReadIndex().refused);
  const ImageResult result = reader.ReadImage(0, palette);
  ASSERT_FALSE(result.skipped);
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_EQ(result.width, 200);
  EXPECT_EQ(result.height, 3);
  EXPECT_EQ(result.decoded.status, LzStatus::kComplete);
  EXPECT_EQ(Bytes(result.record.begin(), result.record.end()), record);
  EXPECT_EQ(Bytes(result.pixels.begin(), result.pixels.end()), image.pixels);
  EXPECT_EQ(palette, image.palette);
}

TEST_F(ReaderTest, RefusesBeforeTellingAnything) {
  const struct {
    Bytes file;
    Problem refused;
    bool analysing;  // the analysing word came before the refusal
  } cases[] = {
      {Bytes(63, 0x11), Problem::kFileTooSmall, false},
      {Bytes(64, 0), Problem::kNotAnArchive, true},
  };
  for (const auto& c : cases) {
    MemorySource source(c.file);
    ArchiveReader reader(source, *buffers);
    testkit::RecordingProgress progress;
    const IndexResult opened = reader.ReadIndex(&progress);
    EXPECT_EQ(opened.refused, c.refused);
    EXPECT_EQ(progress.words.size(), c.analysing ? 1u : 0u);
    EXPECT_EQ(reader.imageCount(), 0u);
  }
}

// UntileStrips keeps its own bounds: spans shorter than width * height
// bytes copy nothing.
TEST(UntileStripsTest, ChecksItsSpans) {
  const Bytes strips(130 * 2, 7);
  Bytes image(130 * 2, 0xEE);
  const struct {
    std::size_t stripBytes;
    std::size_t imageBytes;
    int width;
    int height;
    bool fits;
  } cases[] = {
      {260, 260, 130, 2, true},
      {259, 260, 130, 2, false},
      {260, 259, 130, 2, false},
      {260, 260, -130, -2, false},
      {0, 0, 0, 5, true},
  };
  for (const auto& c : cases) {
    std::fill(image.begin(), image.end(), 0xEE);
    const auto problem = UntileStrips(std::span(strips).first(c.stripBytes), c.width, c.height,
                                      std::span(image).first(c.imageBytes));
    EXPECT_EQ(problem.has_value(), !c.fits) << c.stripBytes << " " << c.imageBytes << " " << c.width;
    if (!c.fits) {
      EXPECT_EQ(problem, Problem::kStripsPastRecord);
      EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](std::uint8_t b) { return b == 0xEE; }));
    }
  }
}

}  // namespace
}  // namespace pallimor
