// Drawing into the preview canvas, the choice of the compositing path, the
// compositing itself and what a rendered image writes.

#include "output/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "archive/byte_source.h"
#include "output/bmp_writer.h"
#include "output_test_support.h"
#include "support/composite.h"

namespace pallimor {
namespace {

using testkit::Bytes;
using testkit::DecoderCheck;
using testkit::ImageFixture;
using testkit::PatternImage;
using testkit::ReadFile;
using testkit::RecordingProblems;
using testkit::ScratchFolder;
using testkit::TestImage;

constexpr std::uint8_t kStale = 0xAB;  // what the canvas holds from before

class CountingRefresh final : public PreviewRefresh {
 public:
  void RefreshPreview() override {
    ++count;
    if (onRefresh) onRefresh();
  }
  int count = 0;
  std::function<void()> onRefresh;
};

void SetEntry(Palette& palette, std::size_t e, std::uint8_t blue, std::uint8_t green, std::uint8_t red,
              std::uint8_t alpha) {
  palette[4 * e] = blue;
  palette[4 * e + 1] = green;
  palette[4 * e + 2] = red;
  palette[4 * e + 3] = alpha;
}

// Blue, green, red of one pixel: a value, not a vector, because the tests
// compare the whole canvas pixel by pixel, and an allocation for each pixel
// made them take seconds under AddressSanitizer.
using Bgr = std::array<std::uint8_t, 3>;

Bgr BgrAt(const std::uint8_t* at) { return {at[0], at[1], at[2]}; }

// Blue, green, red of canvas pixel (x, y).
Bgr CanvasPixel(const PreviewCanvas& canvas, int x, int y) {
  return BgrAt(canvas.pixels().data() + static_cast<std::size_t>(y) * kCanvasStride + 3 * static_cast<std::size_t>(x));
}

Bytes ExpectedComposite(const TestImage& image, Rgb background) {
  return testkit::CompositedBgr(image, background.red, background.green, background.blue);
}

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas_ = PreviewCanvas::Create();
    ASSERT_NE(canvas_, nullptr);
    std::fill(canvas_->pixels().begin(), canvas_->pixels().end(), kStale);
    writer_ = BmpWriter::Create(folder_.directory());
    ASSERT_NE(writer_, nullptr);
  }

  void Render(const TestImage& source, int number = 0, std::stop_token stop = {}) {
    DecodedImage image = fixture_.Load(source);
    ImageRenderer renderer(options_, {canvas_.get(), &refresh_, writer_.get()}, problems_, stop);
    renderer.RenderImage(image, "IMG", number);
  }

  std::string FileOf(int number) const { return folder_ / ("IMG0" + std::to_string(number) + ".BMP"); }
  std::uint8_t BitsPerPixel(int number) const { return ReadFile(FileOf(number)).at(28); }

  ScratchFolder folder_;
  ImageFixture fixture_;
  RecordingProblems problems_;
  BackgroundOptions options_;
  CountingRefresh refresh_;
  std::unique_ptr<PreviewCanvas> canvas_;
  std::unique_ptr<BmpWriter> writer_;
  DecoderCheck decoders_;
};

struct CanvasCase {
  int width;
  int height;
};

class CanvasTest : public RenderTest, public ::testing::WithParamInterface<CanvasCase> {};

// The visible part shows the palette colours, everything else is black: the
// canvas is cleared, and the image's right and lower parts are clipped.
TEST_P(CanvasTest, ShowsTopLeftPartOnBlackAndWritesWholeImage) {
  const auto [width, height] = GetParam();
  const TestImage image = PatternImage(width, height);
  Render(image);

  for (int y = 0; y < kCanvasHeight; ++y) {
    for (int x = 0; x < kCanvasWidth; ++x) {
      Bgr expected = {0, 0, 0};
      if (x < width && y < height) {
        expected = BgrAt(image.palette.data() + 4 * image.pixels[static_cast<std::size_t>(y * width + x)]);
      }
      ASSERT_EQ(CanvasPixel(*canvas_, x, y), expected) << "at " << x << ", " << y;
    }
  }
  EXPECT_EQ(refresh_.count, 1);
  EXPECT_EQ(BitsPerPixel(0), 8);
  decoders_.Expect(FileOf(0), testkit::IndexedRgb(image), width, height);
  EXPECT_DECODERS_AGREE(decoders_);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CanvasTest, ::testing::Values(CanvasCase{1024, 512}, CanvasCase{100, 50}),
                         [](const auto& p) { return std::to_string(p.param.width) + "x" + std::to_string(p.param.height); });

// Images in a row of different sizes: each shows on black, with nothing left
// of the one before it, whichever way the two differ (the canvas clears only
// what the earlier image covered beyond the new one).
TEST_F(RenderTest, EachImageLeavesNoTraceOfTheOneBefore) {
  struct Step {
    int width;
    int height;
    bool composite;
  };
  const std::vector<std::vector<Step>> runs = {
      {{1024, 512, false}, {100, 50, false}},                     // smaller both ways
      {{60, 480, false}, {640, 30, false}},                       // narrow and tall, then wide and short
      {{300, 200, true}, {200, 300, false}, {0, 0, false}},      // composited first, then an empty image
      {{0, 40, false}, {20, 10, true}, {20, 10, false}},
      {{640, 480, false}, {639, 479, false}, {640, 480, false}},  // one column and one row fewer
  };
  for (const auto& run : runs) {
    std::fill(canvas_->pixels().begin(), canvas_->pixels().end(), kStale);
    for (const Step& step : run) {
      SCOPED_TRACE(std::to_string(step.width) + " x " + std::to_string(step.height));
      TestImage image = PatternImage(std::max(step.width, 1), std::max(step.height, 1));
      image.width = step.width;
      image.height = step.height;
      image.pixels.resize(static_cast<std::size_t>(step.width) * static_cast<std::size_t>(step.height));
      SetEntry(image.palette, 255, 1, 2, 3, step.composite ? 64 : 255);
      options_.SetUseBackground(step.composite);
      Render(image);

      const Bytes composite = step.composite ? ExpectedComposite(image, options_.Snapshot().background) : Bytes{};
      for (int y = 0; y < kCanvasHeight; ++y) {
        for (int x = 0; x < kCanvasWidth; ++x) {
          Bgr expected = {0, 0, 0};
          if (x < step.width && y < step.height) {
            const auto n = static_cast<std::size_t>(y * step.width + x);
            expected = step.composite ? BgrAt(composite.data() + 3 * n) : BgrAt(image.palette.data() + 4 * image.pixels[n]);
          }
          ASSERT_EQ(CanvasPixel(*canvas_, x, y), expected) << "at " << x << ", " << y;
        }
      }
    }
  }
}

// An image of width or height 0: the canvas is cleared to black and shown,
// and the file follows the BMP rules: its header and (8-bit) colour table,
// no row. With compositing it is a 24-bit file of its header alone.
TEST_F(RenderTest, AnEmptyImageClearsTheCanvasAndWritesAFileWithoutPixels) {
  for (const auto& [width, height] : {std::pair{0, 10}, std::pair{300, 0}, std::pair{0, 0}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    for (const bool composite : {false, true}) {
      std::fill(canvas_->pixels().begin(), canvas_->pixels().end(), kStale);
      refresh_.count = 0;
      TestImage image = PatternImage(1, 1);
      image.width = width;
      image.height = height;
      image.pixels.clear();
      SetEntry(image.palette, 7, 10, 20, 30, 64);  // partly transparent
      options_.SetUseBackground(composite);
      Render(image);

      EXPECT_TRUE(std::all_of(canvas_->pixels().begin(), canvas_->pixels().end(), [](std::uint8_t b) { return b == 0; }));
      EXPECT_EQ(refresh_.count, 1);
      const std::uint8_t w = static_cast<std::uint8_t>(width), wHigh = static_cast<std::uint8_t>(width >> 8);
      const std::uint8_t h = static_cast<std::uint8_t>(height);
      const Bytes header = composite ? Bytes{'B', 'M', 54, 0, 0, 0,  0, 0, 0, 0,  54, 0, 0, 0,
                                             40, 0, 0, 0,  w, wHigh, 0, 0,  h, 0, 0, 0,  1, 0, 24, 0,
                                             0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
                                             0, 0, 0, 0,  0, 0, 0, 0}
                                     : Bytes{'B', 'M', 0x36, 0x04, 0, 0,  0, 0, 0, 0,  0x36, 0x04, 0, 0,
                                             40, 0, 0, 0,  w, wHigh, 0, 0,  h, 0, 0, 0,  1, 0, 8, 0,
                                             0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
                                             0, 1, 0, 0,  0, 0, 0, 0};
      Bytes expected(header.size() + (composite ? 0 : kPaletteBytes));
      std::copy(header.begin(), header.end(), expected.begin());
      if (!composite) std::copy(image.palette.begin(), image.palette.end(), expected.begin() + 54);
      EXPECT_EQ(ReadFile(FileOf(0)), expected) << (composite ? "24-bit" : "8-bit");
    }
  }
  EXPECT_TRUE(problems_.reports.empty());
}

// Composited colours worked out by hand, among them those where truncating
// and rounding part: alpha 1 of black over white is 126 x 255 / 127 =
// 252.99, written 252.
struct WorkedExample {
  const char* name;
  std::array<std::uint8_t, 4> entry;  // blue, green, red, alpha
  Rgb background;
  Bgr composite;
};

const WorkedExample kWorkedExamples[] = {
    {"half over blue", {0, 0, 254, 64}, {0, 0, 255}, {126, 0, 128}},  // (64*0 + 63*255)/127, 0, (64*254 + 63*0)/127
    {"alpha 1 of black over white", {0, 0, 0, 1}, {255, 255, 255}, {252, 252, 252}},
    {"alpha 126 of white over black", {255, 255, 255, 126}, {0, 0, 0}, {252, 252, 252}},
    {"alpha 64 over a colour", {10, 100, 200, 64}, {255, 0, 64}, {36, 50, 227}},  // 4672/127, 6400/127, 28865/127
    {"alpha 0: the background", {9, 8, 7, 0}, {1, 2, 3}, {3, 2, 1}},
    {"alpha 127: the colour", {9, 8, 7, 127}, {1, 2, 3}, {9, 8, 7}},
    {"alpha 0x80 counts as opaque", {9, 8, 7, 0x80}, {1, 2, 3}, {9, 8, 7}},
    {"alpha 0xFF counts as opaque", {9, 8, 7, 0xFF}, {1, 2, 3}, {9, 8, 7}},
};

TEST_F(RenderTest, CompositesTheWorkedExamples) {
  for (const WorkedExample& c : kWorkedExamples) {
    SCOPED_TRACE(c.name);
    const int number = static_cast<int>(&c - kWorkedExamples);  // a file of its own for the readers
    TestImage image = PatternImage(2, 1);
    image.pixels = {5, 6};
    SetEntry(image.palette, 5, c.entry[0], c.entry[1], c.entry[2], c.entry[3]);
    SetEntry(image.palette, 6, 0, 0, 0, 1);  // partly transparent, so that the image is composited
    options_.SetUseBackground(true);
    options_.SetColor(c.background);
    Render(image, number);

    EXPECT_EQ(CanvasPixel(*canvas_, 0, 0), c.composite);
    const Bytes file = ReadFile(FileOf(number));
    ASSERT_EQ(file.size(), 54u + 8u);
    EXPECT_EQ(file[28], 24);
    EXPECT_EQ(BgrAt(file.data() + 54), c.composite);
    // PIL and ImageMagick read the file so too.
    decoders_.Expect(FileOf(number), testkit::TrueColorRgb(ExpectedComposite(image, c.background), 2, 1), 2, 1);
  }
  EXPECT_DECODERS_AGREE(decoders_);
}

struct AlphaCase {
  const char* label;
  bool useBackground;
  bool withPartialEntry;  // one entry of alpha 64 besides 0, 127, 0x80 and 0xFF
  std::uint8_t bitsPerPixel;
};

class AlphaTest : public RenderTest, public ::testing::WithParamInterface<AlphaCase> {};

// Pixels 0 to 3 use entries of alpha 0, 127, 0x80 and 0xFF. On the
// compositing path alpha 0 becomes the background exactly and the opaque
// ones keep their colour exactly; on the indexed path every entry shows its
// own colour, alpha 0 included.
TEST_P(AlphaTest, EntriesKeepColourOrTakeBackground) {
  const AlphaCase& c = GetParam();
  TestImage image = PatternImage(5, 1);
  image.pixels = {10, 11, 12, 13, 14};
  for (std::size_t e = 0; e < kPaletteEntries; ++e) image.palette[4 * e + 3] = 0x80;
  SetEntry(image.palette, 10, 10, 20, 30, 0);
  SetEntry(image.palette, 11, 40, 50, 60, 127);
  SetEntry(image.palette, 12, 70, 80, 90, 0x80);
  SetEntry(image.palette, 13, 100, 110, 120, 0xFF);
  SetEntry(image.palette, 14, 200, 210, 220, c.withPartialEntry ? 64 : 0);
  options_.SetUseBackground(c.useBackground);
  options_.SetColor({1, 2, 3});
  Render(image);

  const bool composited = c.bitsPerPixel == 24;
  EXPECT_EQ(BitsPerPixel(0), c.bitsPerPixel);
  EXPECT_EQ(CanvasPixel(*canvas_, 0, 0), (composited ? Bgr{3, 2, 1} : Bgr{10, 20, 30}));
  EXPECT_EQ(CanvasPixel(*canvas_, 1, 0), (Bgr{40, 50, 60}));
  EXPECT_EQ(CanvasPixel(*canvas_, 2, 0), (Bgr{70, 80, 90}));
  EXPECT_EQ(CanvasPixel(*canvas_, 3, 0), (Bgr{100, 110, 120}));

  Bytes shown;
  for (int x = 0; x < 5; ++x) {
    const Bgr bgr = CanvasPixel(*canvas_, x, 0);
    shown.insert(shown.end(), bgr.begin(), bgr.end());
  }
  decoders_.Expect(FileOf(0), testkit::TrueColorRgb(shown, 5, 1), 5, 1);
  EXPECT_DECODERS_AGREE(decoders_) << "the file shows what the preview shows";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AlphaTest,
    ::testing::Values(AlphaCase{"option_on_partial_alpha_composites", true, true, 24},
                      AlphaCase{"option_off_stays_indexed", false, true, 8},
                      AlphaCase{"no_alpha_from_1_to_126_stays_indexed", true, false, 8}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(RenderTest, WideCompositeShowsTopLeftRowsAndBlackBelow) {
  std::mt19937 rng(7);
  const TestImage image = testkit::RandomImage(rng, 1024, 100, true);
  const Rgb background{40, 150, 220};
  options_.SetUseBackground(true);
  options_.SetColor(background);
  Render(image);

  const Bytes expected = ExpectedComposite(image, background);
  for (int y = 0; y < kCanvasHeight; ++y) {
    for (int x = 0; x < kCanvasWidth; ++x) {
      const std::size_t n = 3 * static_cast<std::size_t>(y * 1024 + x);
      const Bgr want = y < 100 ? BgrAt(expected.data() + n) : Bgr{0, 0, 0};
      ASSERT_EQ(CanvasPixel(*canvas_, x, y), want) << "at " << x << ", " << y;
    }
  }
  EXPECT_EQ(BitsPerPixel(0), 24);
  decoders_.Expect(FileOf(0), testkit::TrueColorRgb(expected, 1024, 100), 1024, 100);
  EXPECT_DECODERS_AGREE(decoders_);
}

// 1024 x 700 indices fit the buffer, their 24-bit form (2,150,400 bytes)
// does not.
TEST_F(RenderTest, CompositeTooLargeForImageBufferIsSkipped) {
  std::mt19937 rng(3);
  const TestImage image = testkit::RandomImage(rng, 1024, 700, true);
  options_.SetUseBackground(true);
  Render(image, 0);

  ASSERT_EQ(problems_.reports.size(), 1u);
  EXPECT_EQ(problems_.reports[0].problem, Problem::kCompositeTooLarge);
  EXPECT_EQ(problems_.reports[0].imageNumber, 0);
  EXPECT_TRUE(std::all_of(canvas_->pixels().begin(), canvas_->pixels().end(), [](auto b) { return b == kStale; }))
      << "the canvas keeps the previous image";
  EXPECT_TRUE(folder_.Names().empty());

  options_.SetUseBackground(false);
  Render(image, 1);
  EXPECT_EQ(BitsPerPixel(1), 8) << "the same image converts on the indexed path";
}

TEST_F(RenderTest, StopDuringRefreshWritesNothing) {
  std::stop_source stop;
  refresh_.onRefresh = [&] { stop.request_stop(); };
  Render(PatternImage(8, 8), 0, stop.get_token());
  EXPECT_EQ(refresh_.count, 1);
  EXPECT_TRUE(folder_.Names().empty());
  EXPECT_TRUE(problems_.reports.empty());
}

class NullProgress final : public ProgressReceiver {
 public:
  void Progress(ProgressWord) override {}
};

// Whole runs over an archive: with a writer every image becomes a file named
// after its number; view only refreshes the preview for every image and
// writes nothing.
TEST_F(RenderTest, ConversionRunWritesEveryImageUnlessViewOnly) {
  std::mt19937 rng(11);
  const std::vector<TestImage> images = {testkit::RandomImage(rng, 200, 30), testkit::RandomImage(rng, 64, 64),
                                         testkit::RandomImage(rng, 700, 9)};
  const Bytes archive = testkit::BuildTableArchive(images);
  auto buffers = ArchiveBuffers::Create();
  Palette palette{};
  NullProgress progress;

  for (const bool viewOnly : {true, false}) {
    SCOPED_TRACE(viewOnly ? "view only" : "convert");
    refresh_.count = 0;
    MemorySource source(archive);
    ImageRenderer renderer(options_, {canvas_.get(), &refresh_, viewOnly ? nullptr : writer_.get()}, problems_);
    const RunResult result = ConvertArchive(source, "FACE01", *buffers, palette, {renderer, progress, problems_});
    EXPECT_EQ(result.imagesRendered, 3u);
    EXPECT_EQ(refresh_.count, 3);
    if (viewOnly) {
      EXPECT_TRUE(folder_.Names().empty());
    }
  }
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"FACE0100.BMP", "FACE0101.BMP", "FACE0102.BMP"}));
  for (std::size_t k = 0; k < images.size(); ++k) {
    decoders_.Expect(folder_ / ("FACE010" + std::to_string(k) + ".BMP"), testkit::IndexedRgb(images[k]),
                     images[k].width, images[k].height);
  }
  EXPECT_DECODERS_AGREE(decoders_);
  EXPECT_TRUE(problems_.reports.empty());
}

}  // namespace
}  // namespace pallimor
