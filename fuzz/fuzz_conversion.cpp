// The whole conversion of one arbitrary archive: the index, every chunk
// decoded, the canvas drawn and each BMP or PNG file (the format chosen by a
// byte of the input) written into a scratch folder by the real renderer and
// writer; PNG files are read back with libspng. A checking sink around the renderer
// verifies every image handed on (its size within the buffers), the canvas
// after drawing it (the image's visible part as it must look, black around
// it, the block's tail untouched) and the file written for it (length,
// header, top row). The run goes once with compositing off and, when some
// palette has partly transparent colours, once more with it on.

#include <dirent.h>
#include <spng.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/conversion.h"
#include "archive/format.h"
#include "archive/image_record.h"
#include "fuzz_check.h"
#include "output/bmp_format.h"
#include "output/bmp_writer.h"
#include "output/canvas.h"
#include "output/png_writer.h"
#include "output/render.h"

namespace {

using namespace pallimor;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kBaseName = "FUZZ";
constexpr int kCanvasChecksPerRun = 4;


// A scratch folder for the files of every run, made once per process.
class ScratchFolder {
 public:
  ScratchFolder() {
    struct stat info {};
    std::string pattern = ::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm" : "/tmp";
    pattern += "/pallimor-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    path_ = pattern + "/";
  }
  ~ScratchFolder() { ::rmdir(path_.c_str()); }
  const std::string& path() const { return path_; }

  // Names left behind: after every run the folder must be empty again.
  bool Empty() const {
    DIR* folder = ::opendir(path_.c_str());
    if (folder == nullptr) return false;
    bool empty = true;
    while (const dirent* entry = ::readdir(folder)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
    }
    ::closedir(folder);
    return empty;
  }

 private:
  std::string path_;
};

class ProblemLog final : public ProblemReceiver {
 public:
  void Report(const ProblemReport& report) override { problems.push_back({report.problem, report.imageNumber}); }
  bool Has(Problem problem, int imageNumber) const {
    return std::any_of(problems.begin(), problems.end(),
                       [&](const auto& p) { return p.first == problem && p.second == imageNumber; });
  }
  std::vector<std::pair<Problem, int>> problems;
};

class ProgressCheck final : public ProgressReceiver {
 public:
  void Progress(ProgressWord word) override { words.push_back(word.raw()); }
  std::vector<std::uint32_t> words;
};

// What the canvas and the file must show of pixel (x, y), blue, green, red.
std::array<std::uint8_t, 3> Expected(std::uint8_t index, const Palette& palette, bool composite, Rgb background) {
  const std::uint8_t* entry = palette.data() + 4 * index;
  if (!composite) return {entry[0], entry[1], entry[2]};
  const int a = std::min<int>(entry[3], 127);
  auto blend = [a](int colour, int back) { return static_cast<std::uint8_t>((a * colour + (127 - a) * back) / 127); };
  return {blend(entry[0], background.blue), blend(entry[1], background.green), blend(entry[2], background.red)};
}

class CheckingSink final : public ImageSink {
 public:
  CheckingSink(ImageRenderer& renderer, PreviewCanvas& canvas, const ScratchFolder& folder, const ProblemLog& problems,
               RenderSettings settings, ImageFormat format)
      : renderer_(renderer), canvas_(canvas), folder_(folder), problems_(problems), settings_(settings),
        format_(format) {}

  void RenderImage(DecodedImage& image, std::string_view baseName, int imageNumber) override {
    FUZZ_CHECK(baseName == kBaseName);
    FUZZ_CHECK(imageNumber > lastNumber_);  // ascending; skipped images leave gaps
    lastNumber_ = imageNumber;
    ++calls_;
    // Width or height 0 is shown black and written by the BMP rules (a PNG file cannot hold it).
    FUZZ_CHECK(image.width >= 0 && image.width <= 65'535 && image.height >= 0 && image.height <= 65'535);
    FUZZ_CHECK((image.PixelCount() == 0) == problems_.Has(Problem::kEmptyImage, imageNumber));
    FUZZ_CHECK(kRecordPixelOffset + image.PixelCount() <= kRecordBufferSize);
    FUZZ_CHECK(image.buffer.size() == kImageBufferSize);
    const bool composite = ChoosesCompositing(settings_.useBackground, image.palette);
    sawPartialAlpha_ = sawPartialAlpha_ || HasPartialAlpha(image.palette);
    const bool tooLarge = composite && 3 * image.PixelCount() > kImageBufferSize;

    const std::size_t columns = static_cast<std::size_t>(std::min(image.width, kCanvasWidth));
    const std::size_t rows = static_cast<std::size_t>(std::min(image.height, kCanvasHeight));
    const auto width = static_cast<std::size_t>(image.width);
    visible_.resize(columns * rows);
    // An empty image leaves visible_ without storage: nothing to copy.
    for (std::size_t y = 0; columns > 0 && y < rows; ++y) {
      std::memcpy(visible_.data() + y * columns, image.buffer.data() + y * width, columns);
    }
    const Palette palette = image.palette;
    const std::uint64_t canvasBefore = tooLarge ? CanvasSum() : 0;

    std::array<char, kOutputNameBufferSize> name{};
    FUZZ_CHECK(!MakeOutputName(folder_.path(), baseName, imageNumber, format_, name));
    renderer_.RenderImage(image, baseName, imageNumber);

    if (tooLarge) {
      FUZZ_CHECK(problems_.Has(Problem::kCompositeTooLarge, imageNumber));
      FUZZ_CHECK(CanvasSum() == canvasBefore);
      FUZZ_CHECK(::access(name.data(), F_OK) != 0);
      return;
    }
    // The whole canvas costs a millisecond: archives of hundreds of images
    // have it checked for their first few.
    if (calls_ <= kCanvasChecksPerRun) CheckCanvas(columns, rows, palette, composite);
    if (format_ == ImageFormat::kPng && image.PixelCount() == 0) {
      FUZZ_CHECK(problems_.Has(Problem::kEmptyPng, imageNumber));
      FUZZ_CHECK(::access(name.data(), F_OK) != 0);
    } else if (format_ == ImageFormat::kPng) {
      CheckPng(name.data(), image, columns, palette, composite);
    } else {
      CheckFile(name.data(), image, columns, palette, composite);
    }
    ::unlink(name.data());
  }

  int calls() const { return calls_; }
  bool sawPartialAlpha() const { return sawPartialAlpha_; }

 private:
  std::uint64_t CanvasSum() const {
    std::uint64_t sum = 0;
    const auto pixels = canvas_.pixels();
    for (std::size_t i = 0; i < pixels.size(); i += 8) sum = sum * 31 + LoadU32(pixels.data() + i);
    return sum;
  }

  void CheckCanvas(std::size_t columns, std::size_t rows, const Palette& palette, bool composite) const {
    static constexpr std::array<std::uint8_t, kCanvasBlockSize - kCanvasBytes> kBlack{};  // longer than a row
    const std::uint8_t* pixels = canvas_.pixels().data();
    for (std::size_t y = 0; y < static_cast<std::size_t>(kCanvasHeight); ++y) {
      const std::uint8_t* row = pixels + y * kCanvasStride;
      const std::size_t drawn = y < rows ? columns : 0;
      for (std::size_t x = 0; x < drawn; ++x) {
        const auto want = Expected(visible_[y * columns + x], palette, composite, settings_.background);
        FUZZ_CHECK(std::memcmp(row + 3 * x, want.data(), 3) == 0);
      }
      FUZZ_CHECK(std::memcmp(row + 3 * drawn, kBlack.data(), kCanvasStride - 3 * drawn) == 0);
    }
    // The block behind the 640 x 480 pixels is never written.
    FUZZ_CHECK(std::memcmp(pixels + kCanvasBytes, kBlack.data(), kCanvasBlockSize - kCanvasBytes) == 0);
  }

  void CheckFile(const char* name, const DecodedImage& image, std::size_t columns, const Palette& palette,
                 bool composite) {
    const OutputDepth depth = composite ? OutputDepth::kTrueColor : OutputDepth::kIndexed;
    const std::optional<std::size_t> fileSize = BmpFileSize(image.width, image.height, depth);
    FUZZ_CHECK(fileSize.has_value());
    const std::size_t size = *fileSize;
    std::FILE* file = std::fopen(name, "rb");
    FUZZ_CHECK(file != nullptr);
    fileBytes_.resize(size + 1);
    const std::size_t got = std::fread(fileBytes_.data(), 1, fileBytes_.size(), file);
    std::fclose(file);
    FUZZ_CHECK(got == size);
    const std::uint8_t* bytes = fileBytes_.data();
    FUZZ_CHECK(bytes[0] == 'B' && bytes[1] == 'M');
    FUZZ_CHECK(LoadU32(bytes + 2) == size);
    FUZZ_CHECK(LoadU32(bytes + 18) == static_cast<std::uint32_t>(image.width));
    FUZZ_CHECK(LoadU32(bytes + 22) == static_cast<std::uint32_t>(image.height));
    FUZZ_CHECK(bytes[28] == (composite ? 24 : 8));
    if (!composite) FUZZ_CHECK(std::memcmp(bytes + kBmpHeaderSize, palette.data(), kPaletteBytes) == 0);
    // The last row of the file is the image's top row.
    const std::size_t bytesPerPixel = composite ? 3 : 1;
    const std::size_t rowLength = static_cast<std::size_t>(image.width) * bytesPerPixel + BmpRowPad(image.width, depth);
    const std::uint8_t* top = bytes + size - rowLength;
    for (std::size_t x = 0; x < (image.height > 0 ? columns : 0); ++x) {
      if (composite) {
        const auto want = Expected(visible_[x], palette, true, settings_.background);
        FUZZ_CHECK(std::memcmp(top + 3 * x, want.data(), 3) == 0);
      } else {
        FUZZ_CHECK(top[x] == visible_[x]);
      }
    }
  }

  // What libspng reads: the size and kind, the palette and its opacities
  // (present only with a partly transparent colour), and the top row.
  void CheckPng(const char* name, const DecodedImage& image, std::size_t columns, const Palette& palette,
                bool composite) {
    std::FILE* file = std::fopen(name, "rb");
    FUZZ_CHECK(file != nullptr);
    fileBytes_.resize(PngFileBlockSize() + 1);
    const std::size_t size = std::fread(fileBytes_.data(), 1, fileBytes_.size(), file);
    std::fclose(file);
    FUZZ_CHECK(size > 0 && size < fileBytes_.size());

    spng_ctx* png = spng_ctx_new(0);
    FUZZ_CHECK(png != nullptr);
    FUZZ_CHECK(spng_set_png_buffer(png, fileBytes_.data(), size) == 0);
    spng_ihdr header{};
    FUZZ_CHECK(spng_get_ihdr(png, &header) == 0);
    FUZZ_CHECK(header.width == static_cast<std::uint32_t>(image.width));
    FUZZ_CHECK(header.height == static_cast<std::uint32_t>(image.height));
    FUZZ_CHECK(header.bit_depth == 8 && header.interlace_method == 0);
    FUZZ_CHECK(header.color_type == (composite ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_INDEXED));
    spng_trns trns{};
    const int trnsResult = spng_get_trns(png, &trns);
    if (composite) {
      FUZZ_CHECK(trnsResult == SPNG_ECHUNKAVAIL);
    } else {
      spng_plte plte{};
      FUZZ_CHECK(spng_get_plte(png, &plte) == 0 && plte.n_entries == kPaletteEntries);
      for (std::size_t e = 0; e < kPaletteEntries; ++e) {
        const std::uint8_t* entry = palette.data() + 4 * e;
        FUZZ_CHECK(plte.entries[e].red == entry[2] && plte.entries[e].green == entry[1] &&
                   plte.entries[e].blue == entry[0]);
      }
      if (HasPartialAlpha(palette)) {
        FUZZ_CHECK(trnsResult == 0 && trns.n_type3_entries == kPaletteEntries);
        for (std::size_t e = 0; e < kPaletteEntries; ++e) {
          const int a = std::min<int>(palette[4 * e + 3], 127);
          FUZZ_CHECK(trns.type3_alpha[e] == (a * 510 + 127) / 254);  // a * 255 / 127, rounded
        }
      } else {
        FUZZ_CHECK(trnsResult == SPNG_ECHUNKAVAIL);
      }
    }
    std::size_t decodedSize = 0;
    FUZZ_CHECK(spng_decoded_image_size(png, SPNG_FMT_PNG, &decodedSize) == 0);
    const std::size_t bytesPerPixel = composite ? 3 : 1;
    FUZZ_CHECK(decodedSize == image.PixelCount() * bytesPerPixel);
    pixels_.resize(decodedSize);
    FUZZ_CHECK(spng_decode_image(png, pixels_.data(), decodedSize, SPNG_FMT_PNG, 0) == 0);
    spng_ctx_free(png);
    for (std::size_t x = 0; x < columns; ++x) {
      if (composite) {
        const auto want = Expected(visible_[x], palette, true, settings_.background);  // blue, green, red
        FUZZ_CHECK(pixels_[3 * x] == want[2] && pixels_[3 * x + 1] == want[1] && pixels_[3 * x + 2] == want[0]);
      } else {
        FUZZ_CHECK(pixels_[x] == visible_[x]);
      }
    }
  }

  ImageRenderer& renderer_;
  PreviewCanvas& canvas_;
  const ScratchFolder& folder_;
  const ProblemLog& problems_;
  RenderSettings settings_;
  ImageFormat format_;
  std::vector<std::uint8_t> visible_;
  std::vector<std::uint8_t> fileBytes_;
  std::vector<std::uint8_t> pixels_;
  int calls_ = 0;
  int lastNumber_ = -1;
  bool sawPartialAlpha_ = false;
};

struct Fixture {
  ScratchFolder folder;
  std::unique_ptr<ArchiveBuffers> buffers = ArchiveBuffers::Create();
  std::unique_ptr<PreviewCanvas> canvas = PreviewCanvas::Create();
  Palette palette{};
  ProblemLog problems;
  BackgroundOptions options;
  // Made once, like the program's: their blocks are 2 to 4 MiB.
  std::unique_ptr<BmpWriter> bmpWriter = BmpWriter::Create(folder.path());
  std::unique_ptr<PngWriter> pngWriter = PngWriter::Create(folder.path(), kPngDefaultLevel);
};

// One conversion run; true when some image had partly transparent colours.
bool ConvertOnce(Fixture& fixture, std::span<const std::uint8_t> archive, RenderSettings settings,
                 ImageFormat format) {
  ProblemLog& problems = fixture.problems;
  problems.problems.clear();
  ProgressCheck progress;
  fixture.options.SetUseBackground(settings.useBackground);
  fixture.options.SetColor(settings.background);
  ImageFileWriter* writer = format == ImageFormat::kPng ? static_cast<ImageFileWriter*>(fixture.pngWriter.get())
                                                        : fixture.bmpWriter.get();
  ImageRenderer renderer(fixture.options, {fixture.canvas.get(), nullptr, writer}, problems);
  CheckingSink sink(renderer, *fixture.canvas, fixture.folder, problems, settings, format);
  MemorySource source(archive);

  const RunResult result = ConvertArchive(source, kBaseName, *fixture.buffers, fixture.palette, {sink, progress, problems});

  FUZZ_CHECK(result.imageCount <= kMaxChunks);
  FUZZ_CHECK(static_cast<std::size_t>(sink.calls()) == result.imagesRendered);
  if (result.converted()) {
    FUZZ_CHECK(result.imagesRendered + result.imagesSkipped == result.imageCount);
    FUZZ_CHECK(progress.words.size() == 1 + result.imageCount);
    FUZZ_CHECK(progress.words[0] == ProgressWord::Analysing().raw());
    for (std::size_t k = 0; k < result.imageCount; ++k) {
      FUZZ_CHECK(progress.words[1 + k] == ProgressWord::Image(result.imageCount, k).raw());
    }
  }
  if (archive.size() < 64) FUZZ_CHECK(result.fatal == Problem::kFileTooSmall && progress.words.empty());
  for (const auto& [problem, number] : problems.problems) {
    FUZZ_CHECK(number >= -1 && number < static_cast<int>(result.imageCount));
    FUZZ_CHECK(problem != Problem::kCannotWrite && problem != Problem::kNameTooLong);
  }
  FUZZ_CHECK(fixture.folder.Empty());  // no temporary left behind
  return sink.sawPartialAlpha();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  FUZZ_CHECK(fixture.buffers != nullptr && fixture.canvas != nullptr && fixture.bmpWriter != nullptr &&
             fixture.pngWriter != nullptr);
  const std::span<const std::uint8_t> archive(data, size);
  // A byte in the middle, which the archive's layout hardly constrains,
  // picks the format.
  const ImageFormat format = size > 0 && (data[size / 2] & 1) != 0 ? ImageFormat::kPng : ImageFormat::kBmp;
  if (!ConvertOnce(fixture, archive, RenderSettings{false, Rgb{}}, format)) return 0;
  // The background comes from the archive's last bytes, so every colour
  // can turn up.
  const Rgb background{data[size - 1], data[size - 2], data[size - 3]};
  ConvertOnce(fixture, archive, RenderSettings{true, background}, format);
  return 0;
}
