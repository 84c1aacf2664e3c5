// The image readers on PNG and BMP files built byte by byte: what each kind
// gives, and the files refused, each with its reason.

#include "pack/image_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "image_files.h"

namespace pallimor::pack {
namespace {

using testkit::Bytes;

class ImageReaderTest : public ::testing::Test {
 protected:
  std::optional<PackFailure> Decode(const Bytes& file) { return DecodeImageFile(file, *block, image); }
  std::vector<std::uint8_t> Pixels() const { return {image.pixels.begin(), image.pixels.end()}; }
  std::vector<std::uint8_t> Palette(std::size_t entries) const {
    return {image.palette.begin(), image.palette.begin() + static_cast<std::ptrdiff_t>(4 * entries)};
  }

  std::unique_ptr<ImageBlock> block = ImageBlock::Create();
  DecodedImageFile image;
};

TEST_F(ImageReaderTest, IndexedPngGivesIndicesAndOpacities) {
  // Three colours, two of them listed in tRNS: the third is opaque.
  const Bytes png = testkit::IndexedPng(3, 2, 8, {0, 1, 2, 2, 1, 0}, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}, {0, 128});
  const auto failure = Decode(png);
  ASSERT_FALSE(failure) << failure->message;
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_TRUE(image.indexed);
  EXPECT_FALSE(image.alphaIsStored);
  EXPECT_EQ(image.paletteEntries, 3u);
  EXPECT_EQ(Pixels(), (std::vector<std::uint8_t>{0, 1, 2, 2, 1, 0}));
  EXPECT_EQ(Palette(3), (std::vector<std::uint8_t>{10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255}));
}

// Indices packed below 8 bits, across the bytes of a row and the rows' ends.
TEST_F(ImageReaderTest, PackedIndicesAreUnpacked) {
  for (const int depth : {1, 2, 4}) {
    const int colours = 1 << depth;
    std::vector<std::uint8_t> indices;
    for (int p = 0; p < 9 * 2; ++p) indices.push_back(static_cast<std::uint8_t>((p * 5 + 1) % colours));
    std::vector<testkit::PngColour> palette(static_cast<std::size_t>(colours), {1, 2, 3});
    const auto failure = Decode(testkit::IndexedPng(9, 2, depth, indices, palette));
    ASSERT_FALSE(failure) << depth << ": " << failure->message;
    EXPECT_EQ(Pixels(), indices) << depth;
  }
}

TEST_F(ImageReaderTest, TrueColourPngGivesRgbaPixels) {
  const std::vector<std::uint8_t> rgba = {1, 2, 3, 255, 4, 5, 6, 0};
  const auto failure = Decode(testkit::RgbaPng(2, 1, rgba));
  ASSERT_FALSE(failure) << failure->message;
  EXPECT_FALSE(image.indexed);
  EXPECT_EQ(Pixels(), rgba);
}

TEST_F(ImageReaderTest, BmpGivesItsColourTableAsStored) {
  // Blue, green, red and the alpha byte as the archive stores it.
  const std::vector<std::uint8_t> table = {30, 20, 10, 0x7F, 60, 50, 40, 0x40};
  const std::vector<std::uint8_t> indices = {0, 1, 1, 1, 0, 0};  // 3 x 2: rows padded to 4 bytes
  for (const bool topDown : {false, true}) {
    const auto failure = Decode(testkit::IndexedBmp(3, 2, indices, table, topDown));
    ASSERT_FALSE(failure) << failure->message;
    EXPECT_TRUE(image.indexed);
    EXPECT_TRUE(image.alphaIsStored);
    EXPECT_EQ(image.paletteEntries, 2u);
    EXPECT_EQ(Pixels(), indices) << topDown;
    EXPECT_EQ(Palette(2), (std::vector<std::uint8_t>{10, 20, 30, 0x7F, 40, 50, 60, 0x40}));
  }
}

TEST_F(ImageReaderTest, UnreadableFilesAreRefusedWithTheirReason) {
  const std::vector<std::uint8_t> table = {0, 0, 0, 0, 9, 9, 9, 0};
  Bytes bitDepth16 = testkit::IndexedBmp(2, 1, {0, 1}, table);
  bitDepth16[28] = 16;
  Bytes compressed = testkit::IndexedBmp(2, 1, {0, 1}, table);
  compressed[30] = 4;  // JPEG
  Bytes badCrc = testkit::IndexedPng(2, 1, 8, {0, 0}, {{1, 2, 3}});
  badCrc[29] ^= 1;  // the IHDR's CRC
  const Bytes cut = testkit::IndexedBmp(4, 4, Bytes(16, 0), table);
  const struct {
    const char* what;
    Bytes file;
    std::string message;
  } cases[] = {
      {"neither", Bytes{'G', 'I', 'F', '8'}, "neither a PNG nor a BMP file"},
      {"16-bit", bitDepth16, "a 16-bit BMP file: only BMP files of 1, 4, 8, 24 or 32 bits can be packed"},
      {"compressed", compressed, "a compressed BMP file: only uncompressed BMP files (and RLE of 4 or 8 bits) can be packed"},
      {"past table", testkit::IndexedBmp(2, 1, {0, 2}, table), "pixel (1, 0) uses colour 2, past the colour table's 2 entries"},
      {"cut", Bytes(cut.begin(), cut.end() - 1), "not a readable BMP file: it ends before its last pixel"},
      {"past palette", testkit::IndexedPng(2, 1, 8, {0, 1}, {{1, 2, 3}}), "pixel (1, 0) uses colour 1, past the palette's 1 entries"},
      {"bad crc", badCrc, "not a readable PNG file: "},
  };
  for (const auto& c : cases) {
    const auto failure = Decode(c.file);
    ASSERT_TRUE(failure) << c.what;
    EXPECT_EQ(failure->failure.problem, Problem::kPackImageUnreadable) << c.what;
    EXPECT_EQ(failure->message.substr(0, c.message.size()), c.message) << c.what;
  }
}

// Too large for a record is decided from the header, before any pixel, and
// keeps the size for the message; past 16 Mi pixels nothing is kept.
TEST_F(ImageReaderTest, ImagesTooLargeAreRefusedFromTheirHeader) {
  auto failure = Decode(testkit::PngHeaderOnly(1000, 1000));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failure.problem, Problem::kPackRecordTooLarge);
  EXPECT_TRUE(image.tooLarge);
  EXPECT_EQ(image.width, 1000);
  EXPECT_EQ(image.height, 1000);

  failure = Decode(testkit::PngHeaderOnly(5000, 5000));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message, "the image is too large (5000 x 5000)");
  EXPECT_FALSE(image.tooLarge);
}

}  // namespace
}  // namespace pallimor::pack

namespace pallimor::pack {
namespace {

TEST_F(ImageReaderTest, IndexedBmpOfFewerBitsGivesItsIndices) {
  // 1 and 4 bits per pixel, rows running past a byte and padded to four
  // bytes; a colour table with fourth bytes all 0 (an editor's) says nothing
  // of opacity, one with stored alpha bytes (grpconv's) does.
  const std::vector<std::uint8_t> indices1 = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0};
  const std::vector<std::uint8_t> indices4 = {0, 15, 7, 3, 8, 1};
  std::vector<std::uint8_t> table16;
  for (std::uint8_t e = 0; e < 16; ++e) table16.insert(table16.end(), {e, static_cast<std::uint8_t>(2 * e), 9, 0x7F});
  struct Case {
    const char* what;
    Bytes file;
    std::vector<std::uint8_t> indices;
    bool coloursOnly;
  };
  const Case cases[] = {
      {"1-bit", testkit::PackedBmp(11, 2, 1, indices1, {0, 0, 0, 0, 255, 255, 255, 0}), indices1, true},
      {"4-bit", testkit::PackedBmp(3, 2, 4, indices4, table16), indices4, false},
  };
  for (const Case& c : cases) {
    const auto failure = Decode(c.file);
    ASSERT_FALSE(failure) << c.what << ": " << failure->message;
    EXPECT_TRUE(image.indexed) << c.what;
    EXPECT_EQ(Pixels(), c.indices) << c.what;
    EXPECT_EQ(image.coloursOnly, c.coloursOnly) << c.what;
  }
  EXPECT_EQ(Palette(2), (std::vector<std::uint8_t>{9, 0, 0, 0x7F, 9, 2, 1, 0x7F}));  // red, green, blue, stored alpha
}

TEST_F(ImageReaderTest, RleBmpGivesItsIndices) {
  // 5 x 3, bottom row first: a run, a literal stretch (padded to two bytes)
  // and the end of the row; a jump of 2 right and 1 up past the middle row,
  // which stays 0, and a run on the top row past its end, which is left out;
  // the end of the image.
  const std::vector<std::uint8_t> table(4 * 16, 0);
  const Bytes rle8 = {2, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 1, 4, 9, 0, 1};
  const Bytes rle4 = {2, 0x77, 0, 3, 0x12, 0x30, 0, 0, 0, 2, 2, 1, 4, 0x99, 0, 1};
  const std::vector<std::uint8_t> expected = {0, 0, 9, 9, 9, 0, 0, 0, 0, 0, 7, 7, 1, 2, 3};
  for (const auto& [bits, data] : {std::pair{8, rle8}, std::pair{4, rle4}}) {
    const auto failure = Decode(testkit::RleBmp(5, 3, bits, table, data));
    ASSERT_FALSE(failure) << bits << ": " << failure->message;
    EXPECT_EQ(Pixels(), expected) << bits;
  }
  const auto cut = Decode(testkit::RleBmp(5, 3, 8, table, {2, 7, 0}));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->message, "not a readable BMP file: its RLE data ends before the end of the image");
}

TEST_F(ImageReaderTest, TrueColourBmpGivesRgbaPixels) {
  // Two pixels of each file, as stored; what each must read as.
  const std::vector<std::uint8_t> expected = {30, 20, 10, 255, 60, 50, 40, 255};
  const std::vector<std::uint8_t> withAlpha = {30, 20, 10, 0, 60, 50, 40, 128};
  struct Case {
    const char* what;
    Bytes file;
    std::vector<std::uint8_t> rgba;
  };
  const Case cases[] = {
      {"24-bit", testkit::TrueColourBmp(2, 1, 24, {10, 20, 30, 40, 50, 60}), expected},
      {"32-bit, fourth bytes unused", testkit::TrueColourBmp(2, 1, 32, {10, 20, 30, 0, 40, 50, 60, 0}), expected},
      {"32-bit, fourth bytes alpha", testkit::TrueColourBmp(2, 1, 32, {10, 20, 30, 0, 40, 50, 60, 128}), withAlpha},
      {"BITFIELDS after a 40-byte header, no alpha",
       testkit::TrueColourBmp(2, 1, 32, {10, 20, 30, 99, 40, 50, 60, 99}, {0xFF0000, 0xFF00, 0xFF}), expected},
      {"BITFIELDS in a V4 header, red low and alpha high",
       testkit::TrueColourBmp(2, 1, 32, {30, 20, 10, 0, 60, 50, 40, 128}, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 108),
       withAlpha},
      {"BITFIELDS of 5 bits, scaled", testkit::TrueColourBmp(1, 1, 32, {0x1F, 0, 0, 0}, {0x7C00, 0x3E0, 0x1F}), {0, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    const auto failure = Decode(c.file);
    ASSERT_FALSE(failure) << c.what << ": " << failure->message;
    EXPECT_FALSE(image.indexed) << c.what;
    EXPECT_EQ(Pixels(), c.rgba) << c.what;
  }
  const auto damaged = Decode(testkit::TrueColourBmp(1, 1, 32, {0, 0, 0, 0}, {0xF0F0, 0xFF0000, 0xFF}));
  ASSERT_TRUE(damaged);
  EXPECT_EQ(damaged->message, "not a readable BMP file: its colour masks are damaged");
}

}  // namespace
}  // namespace pallimor::pack
