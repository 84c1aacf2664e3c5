// BMP files byte for byte, their pad rules, replacement of existing files and
// what a failed or stopped write leaves behind.

#include "output/bmp_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "output_test_support.h"
#include "support/files.h"
#include "support/system.h"

namespace pallimor {
namespace {

using testkit::Bytes;
using testkit::DecoderCheck;
using testkit::ImageFixture;
using testkit::PatternImage;
using testkit::ReadFile;
using testkit::RecordedProblem;
using testkit::RecordingProblems;
using testkit::ScratchFolder;
using testkit::TestImage;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Distinct first bytes, so that pad bytes copied from them can be told from
// zeros and from the row they follow.
// Its palette carries every kind of alpha: transparent (0), partly
// transparent (1, 64, 126), opaque (127) and the values above that count as
// opaque (0x80, 0xFF), entry e taking kAlphas[e % 7].
constexpr std::array<std::uint8_t, 7> kAlphas = {0, 1, 64, 126, 127, 0x80, 0xFF};

TestImage ThreeByTwo() {
  TestImage image = PatternImage(3, 2);
  // The two rows start with different bytes, so a pad taken from the start of its own row would
  // show as 0x21 where 0x11 is expected.
  image.pixels = {0x11, 0x12, 0x13, 0x21, 0x22, 0x23};
  // Alpha is the fourth byte of an entry. Entry 0x11 is 17, and 17 % 7 = 3 gives it alpha 126.
  for (std::size_t e = 0; e < kPaletteEntries; ++e) image.palette[4 * e + 3] = kAlphas[e % kAlphas.size()];
  return image;
}

// Gives each test its own scratch folder, image buffer and problem list. Problems add up over all
// writes of a test, so comparing the whole list also shows that no other write reported one.
class BmpWriterTest : public ::testing::Test {
 protected:
  std::unique_ptr<BmpWriter> MakeWriter(const std::string& directory) {
    auto writer = BmpWriter::Create(directory);
    EXPECT_NE(writer, nullptr);
    return writer;
  }

  ScratchFolder folder_;
  ImageFixture fixture_;
  RecordingProblems problems_;
  DecoderCheck decoders_;
};

TEST_F(BmpWriterTest, IndexedThreeByTwoFileByteForByte) {
  const TestImage image = ThreeByTwo();
  auto writer = MakeWriter(folder_.directory());
  ASSERT_TRUE(WriteAndRecord(*writer, problems_, fixture_.Load(image), "FACE01", 0, OutputDepth::kIndexed));

  // Numbers are stored low byte first, so 0x3E, 0x04 is 0x043E = 1086. The rows begin at 14 + 40
  // header bytes plus 256 * 4 bytes of colour table, which is 1078 or 0x0436.
  const Bytes header = {'B', 'M', 0x3E, 0x04, 0, 0,  // 1078 + 2 * 4 = 1086
                        0, 0, 0, 0,    0x36, 0x04, 0, 0,  // rows at 1078
                        40, 0, 0, 0,   3, 0, 0, 0,   2, 0, 0, 0,  // width 3, height 2
                        1, 0, 8, 0,    0, 0, 0, 0,   0, 0, 0, 0,
                        0, 0, 0, 0,    0, 0, 0, 0,   0, 1, 0, 0,  // 256 colours used
                        0, 0, 0, 0};
  // The colour table: blue e, green 255 - e, red 37e + 11, and the alpha
  // byte as it stands, whatever its value.
  Bytes colourTable;
  for (unsigned e = 0; e < 256; ++e) {
    // Red wraps at a byte: for e = 17 it is 17 * 37 + 11 = 640, stored as 640 - 512 = 128, or
    // 0x80.
    const Bytes entry = {static_cast<std::uint8_t>(e), static_cast<std::uint8_t>(255 - e),
                         static_cast<std::uint8_t>(e * 37 + 11), kAlphas[e % 7]};
    colourTable.insert(colourTable.end(), entry.begin(), entry.end());
  }
  const Bytes rows = {0x21, 0x22, 0x23, 0x11,   // bottom row first, pad = first image byte
                      0x11, 0x12, 0x13, 0x11};
  const Bytes file = ReadFile(folder_ / "FACE0100.BMP");
  EXPECT_EQ(file, Concat({header, colourTable, rows}));
  // The entries the pixels use, spelled out.
  ASSERT_EQ(file.size(), 1086u);
  // Cuts the four bytes of entry e out of the file; the table starts right behind the 54 header
  // bytes.
  const auto entry = [&](std::size_t e) { return Bytes(file.begin() + 54 + 4 * e, file.begin() + 58 + 4 * e); };
  // These literals do not depend on the formulas above, so a mistake shared by the loop and the
  // pattern image would still show.
  EXPECT_EQ(entry(0x11), (Bytes{0x11, 0xEE, 0x80, 0x7E}));
  EXPECT_EQ(entry(0x12), (Bytes{0x12, 0xED, 0xA5, 0x7F}));
  EXPECT_EQ(entry(0x13), (Bytes{0x13, 0xEC, 0xCA, 0x80}));
  EXPECT_EQ(entry(0x22), (Bytes{0x22, 0xDD, 0xF5, 0xFF}));
  EXPECT_EQ(entry(0x23), (Bytes{0x23, 0xDC, 0x1A, 0x00}));
  EXPECT_EQ(entry(0x0F), (Bytes{0x0F, 0xF0, 0x36, 0x01}));
  EXPECT_EQ(entry(0x10), (Bytes{0x10, 0xEF, 0x5B, 0x40}));
  EXPECT_TRUE(problems_.reports.empty());

  decoders_.Expect(folder_ / "FACE0100.BMP", testkit::IndexedRgb(image), 3, 2);
  // Stays last in the test: when a decoder is missing the macro skips, which returns from the test
  // at once, and checks placed after it would not run.
  EXPECT_DECODERS_AGREE(decoders_);
}

TEST_F(BmpWriterTest, TrueColorFiveByOneFileByteForByte) {
  DecodedImage image = fixture_.Load(PatternImage(5, 1));
  const Bytes bgr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // Load has put five one-byte indices into the buffer; the 15 bytes of five blue, green, red
  // pixels replace them, since the depth passed to Write decides how the buffer is read.
  std::copy(bgr.begin(), bgr.end(), image.buffer.begin());
  auto writer = MakeWriter(folder_.directory());
  // The image number becomes two hexadecimal digits behind the base name, so 0x2A gives
  // FACE012A.BMP.
  ASSERT_TRUE(WriteAndRecord(*writer, problems_, image, "FACE01", 0x2A, OutputDepth::kTrueColor));

  const Bytes header = {'B', 'M', 70, 0, 0, 0,   // 54 + 16
                        0, 0, 0, 0,   54, 0, 0, 0,  // no colour table
                        40, 0, 0, 0,  5, 0, 0, 0,  1, 0, 0, 0,
                        1, 0, 24, 0,  0, 0, 0, 0,  0, 0, 0, 0,
                        0, 0, 0, 0,   0, 0, 0, 0,  0, 0, 0, 0,  // no colours used
                        0, 0, 0, 0};
  const Bytes row = Concat({bgr, {1}});  // 15 bytes + 1 pad byte copied from the first
  EXPECT_EQ(ReadFile(folder_ / "FACE012A.BMP"), Concat({header, row}));

  decoders_.Expect(folder_ / "FACE012A.BMP", testkit::TrueColorRgb(bgr, 5, 1), 5, 1);
  EXPECT_DECODERS_AGREE(decoders_);
}

// One image size and depth with the number of pad bytes expected per row, written out by hand so
// that the test does not repeat the writer's arithmetic. A 24-bit row of width 7 has 21 bytes and
// needs 3 more to reach 24.
struct PadCase {
  int width;
  int height;
  OutputDepth depth;
  std::size_t pad;
};

// Every row's pad bytes are the image buffer's first bytes, rows keep their
// order bottom-up, and both decoders see the encoded image.
TEST_F(BmpWriterTest, RowsArePaddedToFourBytesInBothDepths) {
  const PadCase cases[] = {
      {4, 3, OutputDepth::kIndexed, 0},   {8, 2, OutputDepth::kIndexed, 0},   {1, 1, OutputDepth::kIndexed, 3},
      {6, 2, OutputDepth::kIndexed, 2},   {131, 3, OutputDepth::kIndexed, 1}, {4, 3, OutputDepth::kTrueColor, 0},
      {8, 2, OutputDepth::kTrueColor, 0}, {6, 1, OutputDepth::kTrueColor, 2}, {7, 5, OutputDepth::kTrueColor, 3},
      {1, 4, OutputDepth::kTrueColor, 1},
  };
  auto writer = MakeWriter(folder_.directory());
  int number = 0;
  for (const PadCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                 (c.depth == OutputDepth::kIndexed ? " 8-bit" : " 24-bit"));
    const TestImage source = PatternImage(c.width, c.height);
    DecodedImage image = fixture_.Load(source);
    const bool indexed = c.depth == OutputDepth::kIndexed;
    const std::size_t rowBytes = static_cast<std::size_t>(c.width) * (indexed ? 1 : 3);
    // Computed from the source image and not from the buffer, so it stays valid when the buffer is
    // overwritten below, and it serves as the expected picture for both depths.
    Bytes expectedRgb = testkit::IndexedRgb(source);
    if (!indexed) {
      // A 24-bit image of the same colours, blue, green, red.
      for (std::size_t n = 0; n < source.pixels.size(); ++n) {
        // The index 2 - ch turns red, green, blue around: channel 0 of the buffer takes the blue
        // byte at 3 * n + 2.
        for (std::size_t ch = 0; ch < 3; ++ch) image.buffer[3 * n + ch] = expectedRgb[3 * n + 2 - ch];
      }
    }
    ASSERT_TRUE(WriteAndRecord(*writer, problems_, image, "PAD", number, c.depth));
    // One decimal digit matches the writer's two hexadecimal ones only for numbers 0 to 9, which
    // the ten cases just use up. An eleventh case would need the number formatted in hexadecimal
    // here.
    const std::string path = folder_ / ("PAD0" + std::to_string(number) + ".BMP");
    ++number;

    const Bytes file = ReadFile(path);
    const std::size_t rowsAt = indexed ? 1078 : 54;
    ASSERT_EQ(file.size(), rowsAt + static_cast<std::size_t>(c.height) * (rowBytes + c.pad));
    for (int y = 0; y < c.height; ++y) {
      // Row y of the image counts from the top, but the file starts with the bottom row. For the
      // indexed 6x2 case a stored row takes 8 bytes, so row 1 is at 1078 and row 0 at 1086.
      const std::size_t stored = rowsAt + static_cast<std::size_t>(c.height - 1 - y) * (rowBytes + c.pad);
      // The buffer holds its rows without padding, so row y starts there at y * rowBytes.
      EXPECT_TRUE(std::equal(file.begin() + static_cast<std::ptrdiff_t>(stored),
                             file.begin() + static_cast<std::ptrdiff_t>(stored + rowBytes),
                             image.buffer.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * rowBytes)))
          << "row " << y;
      // Compared with the start of the buffer, not of the row. In the 1x1 indexed case the three
      // pad bytes reach beyond the single pixel, so two of them are buffer bytes outside the
      // image.
      EXPECT_TRUE(std::equal(file.begin() + static_cast<std::ptrdiff_t>(stored + rowBytes),
                             file.begin() + static_cast<std::ptrdiff_t>(stored + rowBytes + c.pad), image.buffer.begin()))
          << "pad of row " << y;
    }
    decoders_.Expect(path, expectedRgb, c.width, c.height);
  }
  EXPECT_DECODERS_AGREE(decoders_);
}

TEST_F(BmpWriterTest, ReplacesLongerExistingFileWholly) {
  // Longer than the 1086 bytes of the new file, so that overwriting in place without cutting the
  // rest off would show in the size.
  testkit::WriteFile(folder_ / "FACE0100.BMP", std::string(5000, 'x'));
  const TestImage image = ThreeByTwo();
  auto writer = MakeWriter(folder_.directory());
  ASSERT_TRUE(WriteAndRecord(*writer, problems_, fixture_.Load(image), "FACE01", 0, OutputDepth::kIndexed));

  EXPECT_EQ(ReadFile(folder_ / "FACE0100.BMP").size(), 1086u);
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"FACE0100.BMP"}) << "no temporary file is left";
  decoders_.Expect(folder_ / "FACE0100.BMP", testkit::IndexedRgb(image), 3, 2);
  EXPECT_DECODERS_AGREE(decoders_);
}

TEST_F(BmpWriterTest, FolderBelowRegularFileCannotBeWritten) {
  // Writes fail here for root too, unlike a folder without write permission.
  testkit::WriteFile(folder_ / "plain", "not a folder");
  auto writer = MakeWriter(folder_ / "plain/out/");
  EXPECT_FALSE(WriteAndRecord(*writer, problems_, fixture_.Load(ThreeByTwo()), "FACE01", 3, OutputDepth::kIndexed));
  // The report carries the image number and the full target path, with the number 3 seen as 03 in
  // the name.
  EXPECT_EQ(problems_.reports,
            (std::vector<RecordedProblem>{{Problem::kCannotWrite, 3, folder_ / "plain/out/FACE0103.BMP"}}));
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"plain"});
}

TEST_F(BmpWriterTest, FolderInTheTargetsPlaceStaysAndNextImageIsWritten) {
  // A folder already holds the name the first image needs, so that file cannot be put in place.
  std::filesystem::create_directory(folder_ / "FACE0100.BMP");
  auto writer = MakeWriter(folder_.directory());
  const TestImage image = ThreeByTwo();
  EXPECT_FALSE(WriteAndRecord(*writer, problems_, fixture_.Load(image), "FACE01", 0, OutputDepth::kIndexed));
  // The same writer is used again on purpose: one failed image must not keep it from writing the
  // next.
  EXPECT_TRUE(WriteAndRecord(*writer, problems_, fixture_.Load(image), "FACE01", 1, OutputDepth::kIndexed));

  EXPECT_EQ(problems_.reports,
            (std::vector<RecordedProblem>{{Problem::kCannotWrite, 0, folder_ / "FACE0100.BMP"}}));
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "FACE0100.BMP"));
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"FACE0100.BMP", "FACE0101.BMP"}));
  decoders_.Expect(folder_ / "FACE0101.BMP", testkit::IndexedRgb(image), 3, 2);
  EXPECT_DECODERS_AGREE(decoders_);
}

TEST_F(BmpWriterTest, NameLongerThanItsBufferIsRefused) {
  // Brings the folder path to 250 characters plus a slash; the 12 of FACE0100.BMP make 263. The
  // scratch folder's own path must not exceed 250 characters, or the subtraction would wrap
  // around.
  const std::string deep = folder_.directory() + std::string(250 - folder_.directory().size(), 'd') + "/";
  auto writer = MakeWriter(deep);
  EXPECT_FALSE(WriteAndRecord(*writer, problems_, fixture_.Load(ThreeByTwo()), "FACE01", 0, OutputDepth::kIndexed));
  ASSERT_EQ(problems_.reports.size(), 1u);
  EXPECT_EQ(problems_.reports[0].problem, Problem::kNameTooLong);
  // For a name that is too long the report holds the folder, not the full file path as with
  // kCannotWrite.
  EXPECT_EQ(problems_.reports[0].path, deep);
}

TEST_F(BmpWriterTest, StopDuringWriteKeepsOlderFileAndLeavesNoTemporary) {
  testkit::WriteFile(folder_ / "FACE0100.BMP", "older contents");
  std::stop_source stop;
  // The stop is requested before Write is called, so the token is already set when the writer
  // first looks at it.
  stop.request_stop();
  auto writer = MakeWriter(folder_.directory());
  EXPECT_FALSE(WriteAndRecord(*writer, problems_, fixture_.Load(ThreeByTwo()), "FACE01", 0, OutputDepth::kIndexed, stop.get_token()));
  EXPECT_TRUE(problems_.reports.empty()) << "a stop is not a failure";
  const Bytes older = ReadFile(folder_ / "FACE0100.BMP");
  EXPECT_EQ(testkit::Text(older), "older contents");
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"FACE0100.BMP"});
}

// A file-size limit makes the write fail after its first bytes. The child
// process takes the limit, so this test process keeps writing freely.
TEST_F(BmpWriterTest, WriteFailingPartWayKeepsOlderFileAndLeavesNoTemporary) {
  PALLIMOR_POSIX_ONLY("a file-size limit (RLIMIT_FSIZE)");
  testkit::WriteFile(folder_ / "FACE0100.BMP", "older contents");
  // The indexed 100x100 image would take 1078 + 10,000 = 11,078 bytes, so the limit of 2000 is hit
  // after the colour table, among the rows.
  const std::optional<int> status = testkit::InChildWithFileSizeLimit(2000, [&] {
    auto writer = BmpWriter::Create(folder_.directory());
    ImageFixture fixture;
    const bool wrote = WriteAndRecord(*writer, problems_, fixture.Load(PatternImage(100, 100)), "FACE01", 0, OutputDepth::kIndexed);
    const bool reported = problems_.reports.size() == 1 && problems_.reports[0].problem == Problem::kCannotWrite;
    // What the child records in problems_ stays in its own memory, so the verdict travels back as
    // the exit status.
    return !wrote && reported ? 0 : 11;
  });
  ASSERT_TRUE(status) << "no child process";
  EXPECT_EQ(*status, 0) << "10: no limit, 11: the failure was not reported";
  // The folder is shared with the child, so the parent can check here what the failed write left
  // on disk.
  const Bytes older = ReadFile(folder_ / "FACE0100.BMP");
  EXPECT_EQ(testkit::Text(older), "older contents");
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"FACE0100.BMP"});
}

}  // namespace
}  // namespace pallimor
