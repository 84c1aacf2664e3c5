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
  Bytes bitDepth24 = testkit::IndexedBmp(2, 1, {0, 1}, table);
  bitDepth24[28] = 24;
  Bytes compressed = testkit::IndexedBmp(2, 1, {0, 1}, table);
  compressed[30] = 1;
  Bytes badCrc = testkit::IndexedPng(2, 1, 8, {0, 0}, {{1, 2, 3}});
  badCrc[29] ^= 1;  // the IHDR's CRC
  const Bytes cut = testkit::IndexedBmp(4, 4, Bytes(16, 0), table);
  const struct {
    const char* what;
    Bytes file;
    std::string message;
  } cases[] = {
      {"neither", Bytes{'G', 'I', 'F', '8'}, "neither a PNG nor a BMP file"},
      {"24-bit", bitDepth24, "a 24-bit BMP file: only 8-bit BMP files with a colour table can be packed"},
      {"compressed", compressed, "a compressed BMP file: only uncompressed 8-bit BMP files can be packed"},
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
