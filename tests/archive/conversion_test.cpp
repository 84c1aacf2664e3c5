/*
 * Runs archives built in memory through ConvertArchive and checks what reaches the other end: the
 * images given to the sink, the progress words, the problem reports and the result of the run.
 * Damaged, oversized and empty images are mixed with good ones to show that one bad chunk does not
 * end a run, while a failure of the file as a whole does. The recorders belong to the fixture and
 * serve several runs in one test, so a test clears the lists it is about to compare again. The
 * strip functions and FileSource are also tested by themselves, without a conversion.
 */
#include "archive/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <stop_token>

#include "archive/format.h"
#include "archive/image_record.h"
#include "platform/system_error.h"
#include "support/archive_builder.h"
#include "support/pattern_image.h"
#include "support/plain_archive.h"
#include "support/recorders.h"
#include "support/system.h"

namespace pallimor {
namespace {

using testkit::Bytes;
using testkit::TestImage;
using Entry = testkit::RecordingProblems::Entry;

// RecordedRun supplies the buffers, the palette and the recorders named sink, progress and
// problems. Convert here hides the base's function of that name and calls it with a fixed base
// name, which one test expects to find with the images.
class ConversionTest : public ::testing::Test, protected testkit::RecordedRun {
 protected:
  RunResult Convert(const Bytes& archive, std::stop_token stop = {}) {
    MemorySource source(archive);
    return RecordedRun::Convert(source, "FACE01", stop);
  }
};

// The size check comes first because the loop indexes both lists. A failed ASSERT leaves this
// helper but not the test that called it, so the caller goes on.
void ExpectImagesEqual(const std::vector<testkit::RenderedImage>& got, const std::vector<TestImage>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(got[k].number, static_cast<int>(k));
    EXPECT_EQ(got[k].width, want[k].width);
    EXPECT_EQ(got[k].height, want[k].height);
    EXPECT_EQ(got[k].pixels, want[k].pixels) << "image " << k;
    EXPECT_EQ(got[k].palette, want[k].palette) << "image " << k;
  }
}

TEST_F(ConversionTest, RoundTripsRandomImagesInBothLayouts) {
  // The widths lie on and around the 128-column strip edge: 127, 128 and 129, then 256 for two
  // full strips and 641 for five strips and one column more.
  const std::vector<TestImage> images = testkit::RandomImages(
      77, {{1, 1}, {3, 2}, {127, 5}, {128, 9}, {129, 3}, {200, 40}, {256, 17}, {640, 480}, {641, 3}, {1024, 100}},
      testkit::Transparency::kOddImages);
  for (bool table : {true, false}) {
    SCOPED_TRACE(table ? "table" : "concatenated");
    sink.images.clear();
    progress.words.clear();
    const RunResult result = Convert(table ? testkit::BuildTableArchive(images) : testkit::BuildConcatenatedArchive(images));
    EXPECT_TRUE(result.converted());
    EXPECT_EQ(result.imagesRendered, images.size());
    ExpectImagesEqual(sink.images, images);
    // One word for the analysis and one for each image: 11 words for these ten images, with image
    // k at position k + 1.
    ASSERT_EQ(progress.words.size(), images.size() + 1);
    EXPECT_EQ(progress.words[0], ProgressWord::Analysing().raw());
    for (std::size_t k = 0; k < images.size(); ++k) EXPECT_EQ(progress.words[k + 1], ProgressWord::Image(images.size(), k).raw());
    EXPECT_TRUE(problems.reports.empty());
  }
}

// Archives of the plain maker, which shares no code with the program: each
// image comes back with exactly its pixels and its colours, blue first.
TEST_F(ConversionTest, ReadsPlainArchivesOfBothLayouts) {
  std::vector<plain::Image> images = {plain::SampleImage(1, 1, 0), plain::SampleImage(129, 7, 1),
                                      plain::SampleImage(300, 20, 2), plain::SampleImage(128, 3, 3)};
  for (plain::Image& image : images) {
    // Gives neighbouring colours different alpha values. They run from 0 to 130 and start again at
    // entry 131.
    for (std::size_t e = 0; e < image.colours.size(); ++e) image.colours[e].alpha = static_cast<std::uint8_t>(e % 131);
  }
  // The same records are encoded twice, as literals and as runs, and each set is packed in both
  // layouts. The four archives must therefore give the same images.
  std::vector<plain::Bytes> literal;
  std::vector<plain::Bytes> runs;
  for (const plain::Image& image : images) {
    literal.push_back(plain::LiteralStream(plain::Record(image)));
    runs.push_back(plain::RunStream(plain::Record(image)));
  }
  const struct {
    const char* name;
    plain::Bytes archive;
  } cases[] = {{"table of literals", plain::TableArchive(literal)},
               {"table of runs", plain::TableArchive(runs)},
               {"concatenated literals", plain::ConcatenatedArchive(literal)},
               {"concatenated runs", plain::ConcatenatedArchive(runs)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink.images.clear();
    const RunResult result = Convert(c.archive);
    EXPECT_TRUE(result.converted());
    ASSERT_EQ(sink.images.size(), images.size());
    for (std::size_t k = 0; k < images.size(); ++k) {
      EXPECT_EQ(sink.images[k].width, images[k].width);
      EXPECT_EQ(sink.images[k].height, images[k].height);
      EXPECT_EQ(sink.images[k].pixels, images[k].pixels) << "image " << k;
      const plain::Bytes table = plain::ColourTable(images[k].colours);
      // Compares as many bytes as the expected table has, so the decoded palette must be at least
      // that long.
      EXPECT_TRUE(std::equal(table.begin(), table.end(), sink.images[k].palette.begin())) << "image " << k;
    }
  }
}

TEST_F(ConversionTest, HandsTheBaseNameAndNumbersToTheSink) {
  std::mt19937 rng(1);
  const std::vector<TestImage> images = {testkit::RandomImage(rng, 4, 4), testkit::RandomImage(rng, 8, 2),
                                         testkit::RandomImage(rng, 2, 8)};
  Convert(testkit::BuildTableArchive(images));
  ASSERT_EQ(sink.images.size(), 3u);
  for (const auto& image : sink.images) EXPECT_EQ(image.baseName, "FACE01");
  // An image's word holds the image count in its upper 16 bits and the index in the lower ones:
  // image 2 of 3 is 3 * 65536 + 2 = 0x30002. The analysing word is all ones.
  EXPECT_EQ(progress.words, (std::vector<std::uint32_t>{0xFFFF'FFFFu, 0x30000, 0x30001, 0x30002}));
}

TEST_F(ConversionTest, OnlyImageReadsThatOneInBothLayouts) {
  std::mt19937 rng(5);
  const std::vector<TestImage> images = {testkit::RandomImage(rng, 4, 4), testkit::RandomImage(rng, 130, 2, true),
                                         testkit::RandomImage(rng, 2, 8)};
  for (bool table : {true, false}) {
    SCOPED_TRACE(table ? "table" : "concatenated");
    const Bytes archive = table ? testkit::BuildTableArchive(images) : testkit::BuildConcatenatedArchive(images);
    // Indices 1 and 2 exist and 3 is one past the last. Asking for 3 is no error: the run still
    // counts as converted and reports three images, but the sink gets nothing.
    for (std::size_t only : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      sink.images.clear();
      progress.words.clear();
      MemorySource source(archive);
      const RunResult result = ConvertArchive(source, "FACE01", *buffers, palette,
                                              {sink, progress, problems, {}, only});
      EXPECT_TRUE(result.converted());
      EXPECT_EQ(result.imageCount, 3u);
      // Only the analysis is told; an image past the end shows nothing.
      EXPECT_EQ(progress.words, std::vector<std::uint32_t>{ProgressWord::Analysing().raw()});
      if (only == 3) {
        EXPECT_TRUE(sink.images.empty());
        continue;
      }
      ASSERT_EQ(sink.images.size(), 1u);
      // The image keeps its number from the archive, though it is the sole one the sink receives.
      EXPECT_EQ(sink.images[0].number, static_cast<int>(only));
      EXPECT_EQ(sink.images[0].pixels, images[only].pixels);
      EXPECT_EQ(sink.images[0].palette, images[only].palette);
    }
  }
}

// The strip widths are the expected cuts from left to right and must add up to the width, which
// the test asserts before it unpacks anything.
struct StripCase {
  int width;
  std::vector<int> stripWidths;
};

class Strips : public ::testing::TestWithParam<StripCase> {};

TEST_P(Strips, AreCutInto128ColumnStrips) {
  const int width = GetParam().width;
  const int height = 3;
  // Strip s, row y, column c holds a tag that names all three.
  Bytes strips;
  int x0 = 0;
  for (int stripWidth : GetParam().stripWidths) {
    // A strip is stored row by row and the next one follows it, with a narrow last strip not
    // padded. At width 200 the first strip takes 128 * 3 = 384 bytes, so pixel (130, 1) lies at
    // 384 + 72 + 2 = 458 here and at 200 + 130 = 330 in the image.
    for (int y = 0; y < height; ++y)
      for (int c = 0; c < stripWidth; ++c) strips.push_back(static_cast<std::uint8_t>((x0 + c) * 3 + y));
    x0 += stripWidth;
  }
  ASSERT_EQ(x0, width);
  Bytes image(static_cast<std::size_t>(width * height), 0xEE);
  ASSERT_FALSE(UntileStrips(strips, width, height, image));
  // The tag is 3x + y cut to a byte. Pixel (130, 1) gives 391, stored as 135, while the same place
  // in the strip before it, (2, 1), holds 7, so a mix-up of strips shows.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      ASSERT_EQ(image[static_cast<std::size_t>(y * width + x)], static_cast<std::uint8_t>(x * 3 + y)) << x << "," << y;

  // Packing lays the rows out as the same strips.
  Bytes tiled(strips.size(), 0xEE);
  ASSERT_FALSE(TileStrips(image, width, height, tiled));
  EXPECT_EQ(tiled, strips);
}

// TileStrips keeps its own bounds too: spans shorter than width * height
// bytes copy nothing.
TEST(TileStripsTest, ChecksItsSpans) {
  const Bytes image(130 * 2, 7);
  // 130 * 2 needs 260 bytes on both sides, and 259 is one short. In the last case the product of
  // -130 and -2 is also 260, so the signs must be checked and not the product alone.
  const struct {
    std::size_t imageBytes;
    std::size_t stripBytes;
    int width;
    int height;
  } refused[] = {{259, 260, 130, 2}, {260, 259, 130, 2}, {260, 260, -130, -2}};
  for (const auto& c : refused) {
    Bytes strips(260, 0xEE);
    EXPECT_EQ(TileStrips(std::span(image).first(c.imageBytes), c.width, c.height, std::span(strips).first(c.stripBytes)),
              Problem::kStripsPastRecord)
        << c.imageBytes << " " << c.stripBytes << " " << c.width;
    // The whole buffer is compared, so a refusal must come before the first byte is written and
    // not halfway through the copy.
    EXPECT_EQ(strips, Bytes(260, 0xEE));
  }
}

// Widths 128 and 256 end exactly on a strip edge and must not give an empty strip behind it.
// Widths 200 and 300 end in narrow strips of 72 and 44 columns.
INSTANTIATE_TEST_SUITE_P(Cases, Strips,
                         ::testing::Values(StripCase{128, {128}}, StripCase{200, {128, 72}}, StripCase{1, {1}},
                                           StripCase{256, {128, 128}}, StripCase{300, {128, 128, 44}}));

TEST_F(ConversionTest, FilesUnder64BytesAreNotExamined) {
  std::mt19937 rng(2);
  Bytes archive = testkit::BuildConcatenatedArchive(std::vector<TestImage>{testkit::RandomImage(rng, 1, 1)});
  // 64 bytes is the smallest size that is looked into, and one byte less is refused before the
  // analysing word is sent. The -1 in the report stands where an image number would be, as the
  // refusal concerns the whole file.
  archive.resize(64);
  EXPECT_TRUE(Convert(archive).converted());
  EXPECT_EQ(progress.words.front(), ProgressWord::Analysing().raw());

  progress.words.clear();
  archive.resize(63);
  EXPECT_EQ(Convert(archive).fatal, Problem::kFileTooSmall);
  EXPECT_TRUE(progress.words.empty());
  EXPECT_EQ(problems.reports.back(), (Entry{Problem::kFileTooSmall, -1}));
}

// A stream that expands to `size` bytes of 0x01: one literal, then runs at
// distance one.
Bytes ExpandingChunk(std::size_t size) {
  // In a flag byte the highest bit belongs to the first token, and a set bit means a literal. So
  // 0x80 announces the literal 0x01 and seven runs; the later flag bytes of 0x00 announce eight
  // runs.
  Bytes stream = {0x80, 0x01};
  std::size_t written = 1;
  int tokens = 1;
  while (written < size) {
    if (tokens == 8) {
      stream.push_back(0x00);
      tokens = 0;
    }
    // A run is 2 to 65 bytes long. If one byte is left, the run still writes two, so the result
    // can be one byte over: for size 67, 1 + 65 leaves 1 and the stream gives 68.
    const std::size_t length = std::min<std::size_t>(65, std::max<std::size_t>(2, size - written));
    // The upper six bits hold the length less 2 and the lower ten, all set, mean distance one. A
    // run of 65 gives 63 << 10 | 0x3FF = 0xFFFF, and a run of 2 gives 0x03FF.
    const auto word = static_cast<unsigned>(((length - 2) << 10) | 0x3FF);
    stream.resize(stream.size() + 2);
    StoreU16(stream.data() + stream.size() - 2, word);
    written += length;
    ++tokens;
  }
  return stream;
}

// The chunk is held as a function so that its bytes, more than half a megabyte in one case, are
// built when the test runs and not when the cases are registered.
struct CapacityCase {
  const char* name;
  std::function<Bytes()> badChunk;
  Problem problem;
};

class Capacities : public ConversionTest, public ::testing::WithParamInterface<CapacityCase> {};

// Each bad image sits between two good ones: it is skipped with its reason
// and the run goes on.
TEST_P(Capacities, BadImageIsSkippedAndTheRunGoesOn) {
  std::mt19937 rng(3);
  const std::vector<TestImage> good = {testkit::RandomImage(rng, 20, 10), testkit::RandomImage(rng, 130, 7)};
  const std::vector<Bytes> chunks = {testkit::CompressRecord(testkit::MakeRecord(good[0])), GetParam().badChunk(),
                                     testkit::CompressRecord(testkit::MakeRecord(good[1]))};
  const RunResult result = Convert(testkit::BuildTableArchive(chunks));
  EXPECT_EQ(result.imageCount, 3u);
  EXPECT_EQ(result.imagesSkipped, 1u);
  ASSERT_EQ(sink.images.size(), 2u);
  EXPECT_EQ(sink.images[0].pixels, good[0].pixels);
  // The second good image keeps number 2, so a skipped image leaves a gap in the numbers and does
  // not shift those behind it.
  EXPECT_EQ(sink.images[1].number, 2);
  EXPECT_EQ(sink.images[1].pixels, good[1].pixels);
  EXPECT_EQ(problems.reports, (std::vector<Entry>{{GetParam().problem, 1}}));
  // The analysing word and three image words: the bad image is announced like the others before it
  // is skipped.
  EXPECT_EQ(progress.words.size(), 4u);
}

// 128 x 5,624 is one row more than the largest image of that width that fits. 65,535 x 65,535 is
// 4,294,836,225, too large for a signed 32-bit product, so the size must be worked out in a wider
// type to be refused and not wrap.
INSTANTIATE_TEST_SUITE_P(
    Cases, Capacities,
    ::testing::Values(
        CapacityCase{"ChunkLongerThanReadBuffer", [] { return Bytes(kReadBufferSize + 1, 0xFF); }, Problem::kChunkTooLong},
        CapacityCase{"RecordPastRecordBuffer", [] { return ExpandingChunk(kRecordBufferSize + 1); }, Problem::kRecordTooLong},
        CapacityCase{"StripsPastRecordBuffer", [] { return testkit::HeaderOnlyChunk(128, 5624); }, Problem::kStripsPastRecord},
        CapacityCase{"LargestSize", [] { return testkit::HeaderOnlyChunk(65535, 65535); }, Problem::kStripsPastRecord}),
    [](const auto& p) { return std::string(p.param.name); });

// Nothing overflows with width or height 0: such an image reaches the sink
// (which shows it black and writes a file without pixels), with a warning.
TEST_F(ConversionTest, ImagesOfWidthOrHeightZeroReachTheSinkWithAWarning) {
  std::mt19937 rng(5);
  const TestImage good = testkit::RandomImage(rng, 20, 10);
  const std::vector<Bytes> chunks = {testkit::HeaderOnlyChunk(0, 10), testkit::HeaderOnlyChunk(10, 0),
                                     testkit::HeaderOnlyChunk(0, 0), testkit::CompressRecord(testkit::MakeRecord(good))};
  const RunResult result = Convert(testkit::BuildTableArchive(chunks));
  // Empty images count as rendered, not skipped. The good image behind them shows that their zero
  // sizes do not disturb what follows.
  EXPECT_EQ(result.imagesRendered, 4u);
  EXPECT_EQ(result.imagesSkipped, 0u);
  ASSERT_EQ(sink.images.size(), 4u);
  const std::vector<std::pair<int, int>> sizes = {{0, 10}, {10, 0}, {0, 0}, {20, 10}};
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    EXPECT_EQ(std::make_pair(sink.images[k].width, sink.images[k].height), sizes[k]) << k;
  }
  EXPECT_TRUE(sink.images[0].pixels.empty());
  EXPECT_EQ(sink.images[3].pixels, good.pixels);
  EXPECT_EQ(problems.reports,
            (std::vector<Entry>{{Problem::kEmptyImage, 0}, {Problem::kEmptyImage, 1}, {Problem::kEmptyImage, 2}}));
}

TEST_F(ConversionTest, ChunksThatFillTheBuffersExactlyConvert) {
  // A literal stream of exactly the read buffer's size, holding a 640 x 480
  // record followed by bytes the image does not use.
  std::mt19937 rng(9);
  const TestImage vga = testkit::RandomImage(rng, 640, 480);
  Bytes data = testkit::MakeRecord(vga);
  // Literals cost one flag byte for eight data bytes, so 535,210 bytes need 66,902 flag bytes, the
  // last group being partly filled. Together that is 602,112, the read buffer's size.
  data.resize(535'210, 0x5A);
  const Bytes readSized = testkit::LiteralStream(data);
  ASSERT_EQ(readSized.size(), kReadBufferSize);

  // 128 x 5,623 indices end exactly at the record buffer's last byte.
  TestImage tall;
  tall.width = 128;
  tall.height = 5623;
  // Pixels of a single value compress to a short chunk, so this image fills the record buffer,
  // 719,744 indices behind the header and palette, without coming near the read buffer's limit.
  tall.pixels.assign(128 * 5623, 3);
  const Bytes recordSized = testkit::CompressRecord(testkit::MakeRecord(tall));

  const RunResult result = Convert(testkit::BuildTableArchive(std::vector<Bytes>{readSized, recordSized}));
  EXPECT_EQ(result.imagesRendered, 2u);
  EXPECT_TRUE(problems.reports.empty());
  ASSERT_EQ(sink.images.size(), 2u);
  EXPECT_EQ(sink.images[0].pixels, vga.pixels);
  EXPECT_EQ(sink.images[1].pixels, tall.pixels);
}

TEST_F(ConversionTest, DescendingOffsetsSkipTheChunkThatEndsBeforeItStarts) {
  std::mt19937 rng(4);
  const std::vector<TestImage> images = {testkit::RandomImage(rng, 10, 10), testkit::RandomImage(rng, 12, 12)};
  Bytes archive = testkit::BuildTableArchive(images);
  // Swap the two offsets: chunk 0 now starts after chunk 1.
  for (int b = 0; b < 3; ++b) std::swap(archive[4 + static_cast<std::size_t>(b)], archive[12 + static_cast<std::size_t>(b)]);
  Convert(archive);
  // A chunk ends where the next entry's offset points, so chunk 0 now ends before its start. Chunk
  // 1 is the last and runs to the end of the file, so it still decodes and keeps number 1.
  EXPECT_EQ(problems.reports.front(), (Entry{Problem::kChunkEndsBeforeStart, 0}));
  ASSERT_EQ(sink.images.size(), 1u);
  EXPECT_EQ(sink.images[0].number, 1);
}

TEST_F(ConversionTest, ShortRecordReadsAsZerosNotThePreviousImage) {
  TestImage bright;
  bright.width = 4;
  bright.height = 4;
  bright.pixels.assign(16, 0x77);
  // The second chunk has a header for 4 x 4 pixels but no palette or pixels. Both images go
  // through the same buffers, so without clearing, the 0x77 bytes of the first would show in the
  // second.
  const std::vector<Bytes> chunks = {testkit::CompressRecord(testkit::MakeRecord(bright)), testkit::HeaderOnlyChunk(4, 4)};
  Convert(testkit::BuildTableArchive(chunks));
  ASSERT_EQ(sink.images.size(), 2u);
  EXPECT_EQ(sink.images[1].pixels, Bytes(16, 0));
  EXPECT_EQ(sink.images[1].palette, Palette{});
}

TEST_F(ConversionTest, ArchiveCutShortOrPointingPastItsEnd) {
  std::mt19937 rng(5);
  const std::vector<TestImage> images = {testkit::RandomImage(rng, 30, 30), testkit::RandomImage(rng, 30, 30)};
  // Cut inside the last chunk: the first image is whole, the second is
  // decoded as far as its bytes go.
  Bytes archive = testkit::BuildConcatenatedArchive(images);
  archive.resize(archive.size() - 100);
  Convert(archive);
  ASSERT_EQ(sink.images.size(), 2u);
  EXPECT_EQ(sink.images[0].pixels, images[0].pixels);
  // The cut image must not pass for a whole one: a warning, not a failure.
  EXPECT_EQ(problems.reports, (std::vector<Entry>{{Problem::kRecordShort, 1}}));
  EXPECT_FALSE(IsFailure(Problem::kRecordShort));

  // A table offset past the end of the file: that chunk ends before it
  // starts and is skipped.
  sink.images.clear();
  problems.reports.clear();
  Bytes table = testkit::BuildTableArchive(images);
  const std::size_t past = table.size() + 10;
  // Byte 12 is where entry 1 begins: 4 bytes for the first word and 8 for entry 0. As the last
  // chunk it ends at the end of the file, which is now 10 bytes before its start.
  StoreU24(table.data() + 12, static_cast<std::uint32_t>(past));
  Convert(table);
  // The first chunk now runs up to that offset, past the end, too.
  EXPECT_EQ(problems.reports, (std::vector<Entry>{{Problem::kChunkTruncated, 0}, {Problem::kChunkEndsBeforeStart, 1}}));
  ASSERT_EQ(sink.images.size(), 1u);
  // The first chunk is reported as truncated because its end lies past the file, yet its own bytes
  // are all there, so its pixels come out whole.
  EXPECT_EQ(sink.images[0].pixels, images[0].pixels);
}

TEST_F(ConversionTest, StopTokenEndsTheRunBeforeTheNextImage) {
  std::mt19937 rng(6);
  const std::vector<TestImage> images = {testkit::RandomImage(rng, 8, 8), testkit::RandomImage(rng, 8, 8),
                                         testkit::RandomImage(rng, 8, 8)};
  const Bytes archive = testkit::BuildTableArchive(images);

  // Stopped while the first image is shown: no other image is started.
  std::stop_source stopSource;
  // Asks for the stop from inside RenderImage. It holds a reference because the token given to the
  // run must come from this same stop source.
  struct StoppingSink final : ImageSink {
    std::stop_source& source;
    int rendered = 0;
    explicit StoppingSink(std::stop_source& s) : source(s) {}
    void RenderImage(DecodedImage&, std::string_view, int) override {
      ++rendered;
      source.request_stop();
    }
  } stopping(stopSource);
  MemorySource file(archive);
  const RunResult result = ConvertArchive(file, "X", *buffers, palette, {stopping, progress, problems, stopSource.get_token()});
  EXPECT_TRUE(result.stopped());
  EXPECT_EQ(stopping.rendered, 1);

  // Stopped during a progress word: that image is not started either.
  struct StoppingProgress final : ProgressReceiver {
    std::stop_source source;
    std::vector<std::uint32_t> words;
    void Progress(ProgressWord word) override {
      words.push_back(word.raw());
      // Stops at the word for the second of three images. The first has been rendered by then, and
      // this word stays the last one, so the token must be looked at between the progress word and
      // the decoding.
      if (word == ProgressWord::Image(3, 1)) source.request_stop();
    }
  } stoppingProgress;
  MemorySource again(archive);
  sink.images.clear();
  ConvertArchive(again, "X", *buffers, palette, {sink, stoppingProgress, problems, stoppingProgress.source.get_token()});
  EXPECT_EQ(sink.images.size(), 1u);
  EXPECT_EQ(stoppingProgress.words.back(), ProgressWord::Image(3, 1).raw());
}

// A memory source with one planned failure. A read fails if it starts exactly at failAt, while one
// that starts earlier and runs across it succeeds. The value -2, which cannot be a file offset,
// makes Size fail instead.
class FailingSource final : public ByteSource {
 public:
  FailingSource(const Bytes& bytes, std::int64_t failAt) : inner_(bytes), failAt_(failAt) {}
  IoResult Size() override { return failAt_ == -2 ? IoResult{0, EACCES} : inner_.Size(); }
  IoResult ReadAt(std::int64_t offset, std::span<std::uint8_t> dst) override {
    return offset == failAt_ ? IoResult{0, EIO} : inner_.ReadAt(offset, dst);
  }

 private:
  MemorySource inner_;
  std::int64_t failAt_;
};

TEST_F(ConversionTest, ReadErrorsSkipOnlyWhatTheyHit) {
  std::mt19937 rng(8);
  const std::vector<TestImage> images = {testkit::RandomImage(rng, 8, 8), testkit::RandomImage(rng, 9, 9)};
  const Bytes archive = testkit::BuildTableArchive(images);
  // The offset in entry 1, at byte 12, is where the read of the second chunk starts. The failure
  // thus hits that read and leaves the table and the first chunk readable.
  const std::int64_t secondChunk = LoadU24(archive.data() + 12);
  FailingSource chunkFails(archive, secondChunk);
  ConvertArchive(chunkFails, "X", *buffers, palette, {sink, progress, problems});
  EXPECT_EQ(sink.images.size(), 1u);
  EXPECT_EQ(problems.reports, (std::vector<Entry>{{Problem::kReadFailed, 1}}));
  EXPECT_EQ(problems.systemErrors, (std::vector<int>{EIO})) << "the system's reason goes with the report";

  FailingSource sizeFails(archive, -2);
  // Without a size no image can be located, so this failure ends the run where the failed chunk
  // read did not. The second comparison also covers the system's error number.
  const RunResult result = ConvertArchive(sizeFails, "X", *buffers, palette, {sink, progress, problems});
  EXPECT_EQ(result.fatal, Problem::kReadFailed);
  EXPECT_EQ(result.fatal, (Failure{Problem::kReadFailed, EACCES}));
}

struct RefusedPath {
  std::string path;
  int error;
};

TEST(FileSource, OpensOnlyRegularFilesAndTellsWhyNot) {
  std::vector<RefusedPath> refused;
  // An ordinary if, so both branches are compiled on each system and the one that does not apply
  // is just not run.
  if (testkit::kOnWindows) {
    // The same refusals in Windows' terms: a file missing from a folder
    // that is there, a folder, and a device (a reserved name, in any folder).
    refused.push_back({::testing::TempDir() + "missing.grp", platform::kNoSuchFile});
    refused.push_back({::testing::TempDir(), platform::kIsFolder});
    refused.push_back({::testing::TempDir() + "CON.GRP", platform::kNotRegularFile});
  } else {
    refused.push_back({"/nonexistent/archive.grp", ENOENT});
    refused.push_back({::testing::TempDir(), EISDIR});
    // A character device, where the system has one.
    if (std::filesystem::is_character_file("/dev/zero")) refused.push_back({"/dev/zero", ENOTSUP});
  }
  for (const RefusedPath& c : refused) {
    const FileSource source(c.path.c_str());
    EXPECT_FALSE(source.IsOpen()) << c.path;
    EXPECT_EQ(source.openError(), c.error) << c.path;
  }
  // The inner block closes the file before FileSource opens it, so the ten digits are written out
  // and not still held in the stream's buffer.
  const std::string path = ::testing::TempDir() + "file_source_test.grp";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("0123456789", f);
    std::fclose(f);
  }
  FileSource file(path);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.openError(), 0);
  EXPECT_EQ(file.Size().value, 10);
  std::array<std::uint8_t, 8> bytes{};
  // Eight bytes are asked for at offset 6 of a 10-byte file, so four are left to read. A short
  // read at the end is no failure; the value tells how many bytes came.
  const IoResult read = file.ReadAt(6, bytes);
  EXPECT_FALSE(read.failed());
  EXPECT_EQ(read.value, 4);
  file.Close();
  // A read after Close reports kClosed and leaves the destination alone: the first byte is still
  // the '6' from the read before, though offset 0 holds '0'. Closing first also matters for the
  // removal below, as Windows can refuse to delete an open file.
  EXPECT_EQ(file.ReadAt(0, bytes).error, platform::kClosed);
  EXPECT_EQ(bytes[0], '6');
  std::remove(path.c_str());
}



}  // namespace
}  // namespace pallimor
