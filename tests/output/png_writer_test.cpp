// PNG files as independent readers see them: pixels, palette, transparency
// and size for both kinds of file, at the sizes the buffers allow and at
// every compression level; and the same safe replacement as BMP files.

#include "output/png_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "output/render.h"
#include "output_test_support.h"
#include "support/composite.h"
#include "support/system.h"

namespace pallimor {
namespace {

using testkit::Bytes;
using testkit::ImageFixture;
using testkit::IndexedPng;
using testkit::PatternImage;
using testkit::PngDecoderCheck;
using testkit::ReadFile;
using testkit::RecordingProblems;
using testkit::RgbPng;
using testkit::ScratchFolder;
using testkit::TestImage;

// Alphas as archives carry them and the opacity each must show in a viewer:
// a * 255 / 127 rounded, 128 and above counting as 127.
constexpr std::array<std::uint8_t, 7> kAlphas = {0, 1, 64, 126, 127, 0x80, 0xFF};
constexpr std::array<std::uint8_t, 7> kOpacities = {0, 2, 129, 253, 255, 255, 255};

enum class Alphas { kVaried, kOpaqueAndClear, kAllClear };

TestImage WithAlphas(TestImage image, Alphas alphas) {
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    std::uint8_t& alpha = image.palette[4 * e + 3];
    switch (alphas) {
      case Alphas::kVaried: alpha = kAlphas[e % kAlphas.size()]; break;
      case Alphas::kOpaqueAndClear: alpha = std::array<std::uint8_t, 3>{0, 127, 0x80}[e % 3]; break;
      case Alphas::kAllClear: alpha = 0; break;
    }
  }
  return image;
}

Bytes VariedOpacities() {
  Bytes opacities;
  for (std::size_t e = 0; e < kPaletteEntries; ++e) opacities.push_back(kOpacities[e % kOpacities.size()]);
  return opacities;
}

std::string Name(const char* base, int number) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string(base) + kDigits[number >> 4] + kDigits[number & 15] + ".PNG";
}

class PngWriterTest : public ::testing::Test {
 protected:
  std::unique_ptr<PngWriter> MakeWriter(int level = kPngDefaultLevel) {
    auto writer = PngWriter::Create(folder_.directory(), level);
    EXPECT_NE(writer, nullptr);
    return writer;
  }

  void ExpectReadersAgree() {
    std::string skipped;
    EXPECT_TRUE(readers_.ReadersAgree(skipped));
    if (!skipped.empty()) GTEST_SKIP() << skipped;
  }

  ScratchFolder folder_;
  ImageFixture fixture_;
  RecordingProblems problems_;
  PngDecoderCheck readers_;
};

struct IndexedCase {
  int width;
  int height;
  Alphas alphas;
};

// Widths that are and are not a multiple of four, the smallest image and the
// widest and tallest the buffers allow; tRNS only with a partly transparent
// colour.
TEST_F(PngWriterTest, IndexedFilesCarryIndicesPaletteAndTransparency) {
  const IndexedCase cases[] = {
      {1, 1, Alphas::kVaried},          {3, 2, Alphas::kVaried},        {4, 3, Alphas::kVaried},
      {5, 7, Alphas::kOpaqueAndClear},  {8, 2, Alphas::kAllClear},      {131, 3, Alphas::kVaried},
      {640, 480, Alphas::kVaried},      {65'535, 1, Alphas::kVaried},   {1, 65'535, Alphas::kOpaqueAndClear},
  };
  auto writer = MakeWriter();
  int number = 0;
  for (const IndexedCase& c : cases) {
    const TestImage image = WithAlphas(PatternImage(c.width, c.height), c.alphas);
    ASSERT_TRUE(WriteAndRecord(*writer, problems_, fixture_.Load(image), "IDX", number, OutputDepth::kIndexed));
    const bool transparent = c.alphas == Alphas::kVaried;
    readers_.Expect(folder_ / Name("IDX", number), IndexedPng(image, transparent ? std::optional(VariedOpacities()) : std::nullopt));
    ++number;
  }
  EXPECT_TRUE(problems_.reports.empty());
  ExpectReadersAgree();
}

TEST_F(PngWriterTest, SignatureAndHeaderOfAnIndexedFile) {
  auto writer = MakeWriter();
  ASSERT_TRUE(WriteAndRecord(*writer, problems_, fixture_.Load(PatternImage(0x0102, 3)), "FACE01", 0, OutputDepth::kIndexed));
  const Bytes file = ReadFile(folder_ / "FACE0100.PNG");
  const Bytes head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                      0, 0, 0, 13, 'I', 'H', 'D', 'R',
                      0, 0, 0x01, 0x02, 0, 0, 0, 3,  // width 258, height 3
                      8, 3, 0, 0, 0};                // 8-bit indices, deflate, no interlace
  ASSERT_GE(file.size(), head.size());
  EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
}

// The composite's blue, green, red bytes become red, green, blue pixels.
TEST_F(PngWriterTest, CompositesAreRgbFiles) {
  const std::array<std::pair<int, int>, 6> sizes = {{{1, 1}, {5, 1}, {3, 2}, {4, 4}, {65'535, 1}, {1024, 661}}};
  auto writer = MakeWriter();
  int number = 0;
  for (const auto& [width, height] : sizes) {
    DecodedImage image = fixture_.Load(PatternImage(1, 1));
    image.width = width;
    image.height = height;
    const std::size_t bytes = 3 * image.PixelCount();
    ASSERT_LE(bytes, image.buffer.size());
    for (std::size_t i = 0; i < bytes; ++i) image.buffer[i] = static_cast<std::uint8_t>(i * 7 + i / 3 + number);
    ASSERT_TRUE(WriteAndRecord(*writer, problems_, image, "RGB", number, OutputDepth::kTrueColor));
    readers_.Expect(folder_ / Name("RGB", number), RgbPng(image.buffer, width, height));
    ++number;
  }
  EXPECT_TRUE(problems_.reports.empty());
  ExpectReadersAgree();
}

// Every level gives the same image; level 0 stores the rows.
TEST_F(PngWriterTest, EveryLevelGivesTheSameImage) {
  const TestImage image = WithAlphas(PatternImage(200, 100), Alphas::kVaried);
  std::vector<std::size_t> sizes;
  for (const int level : {0, 1, 6, 12}) {
    SCOPED_TRACE("level " + std::to_string(level));
    auto writer = MakeWriter(level);
    ASSERT_TRUE(WriteAndRecord(*writer, problems_, fixture_.Load(image), "LVL", level, OutputDepth::kIndexed));
    readers_.Expect(folder_ / Name("LVL", level), IndexedPng(image, VariedOpacities()));
    sizes.push_back(ReadFile(folder_ / Name("LVL", level)).size());
  }
  EXPECT_GT(sizes[0], 200u * 101u) << "level 0 stores the rows with their filter bytes";
  ExpectReadersAgree();
}

TEST_F(PngWriterTest, LevelsOutsideZeroToTwelveAreRefused) {
  EXPECT_EQ(PngWriter::Create(folder_.directory(), -1), nullptr);
  EXPECT_EQ(PngWriter::Create(folder_.directory(), 13), nullptr);
}

// The renderer picks the path as for BMP files: a composite only with the
// option on and a partly transparent colour; otherwise indexed.
TEST_F(PngWriterTest, RendererWritesCompositesAsRgbAndOtherImagesIndexed) {
  auto writer = MakeWriter();
  BackgroundOptions options;
  options.SetUseBackground(true);
  options.SetColor({0, 0, 255});
  ImageRenderer renderer(options, {nullptr, nullptr, writer.get()}, problems_);

  TestImage partial = WithAlphas(PatternImage(6, 3), Alphas::kVaried);
  DecodedImage image = fixture_.Load(partial);
  renderer.RenderImage(image, "MIX", 0);
  readers_.Expect(folder_ / "MIX00.PNG", RgbPng(testkit::CompositedBgr(partial, 0, 0, 255), 6, 3));

  const TestImage opaque = WithAlphas(PatternImage(6, 3), Alphas::kOpaqueAndClear);
  DecodedImage second = fixture_.Load(opaque);
  renderer.RenderImage(second, "MIX", 1);
  readers_.Expect(folder_ / "MIX01.PNG", IndexedPng(opaque, std::nullopt));
  EXPECT_TRUE(problems_.reports.empty());
  ExpectReadersAgree();
}

// A link planted at the output name is replaced; what it points to is not
// touched. An older file of that name is replaced whole; no temporary stays.
TEST_F(PngWriterTest, ReplacesAFileOrALinkAtItsNameNeverWritingThroughIt) {
  PALLIMOR_POSIX_ONLY("symbolic links that any user may make");
  ScratchFolder elsewhere;
  testkit::WriteFile(elsewhere / "target", "keep");
  ASSERT_TRUE(testkit::MakeSymlink(elsewhere / "target", folder_ / "FACE0100.PNG"));
  testkit::WriteFile(folder_ / "FACE0101.PNG", std::string(100'000, 'x'));

  auto writer = MakeWriter();
  const TestImage image = PatternImage(3, 2);
  ASSERT_TRUE(WriteAndRecord(*writer, problems_, fixture_.Load(image), "FACE01", 0, OutputDepth::kIndexed));
  ASSERT_TRUE(WriteAndRecord(*writer, problems_, fixture_.Load(image), "FACE01", 1, OutputDepth::kIndexed));

  EXPECT_TRUE(testkit::IsRealFile(folder_ / "FACE0100.PNG"));
  EXPECT_EQ(ReadFile(elsewhere / "target"), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"FACE0100.PNG", "FACE0101.PNG"}));
  readers_.Expect(folder_ / "FACE0100.PNG", IndexedPng(image, std::nullopt));
  readers_.Expect(folder_ / "FACE0101.PNG", IndexedPng(image, std::nullopt));
  ExpectReadersAgree();
}

}  // namespace
}  // namespace pallimor
