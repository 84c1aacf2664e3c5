/*
 * Works out from a test image the plain colours that readers must find in the written file, then
 * has outside programs compare the two. Expectations come from the test's own pixels and not from
 * the writer's output, so a writer's mistake does not carry over into them. Expect stores the
 * bytes in the checker's scratch folder and adds a manifest line; Check or ReadersAgree later runs
 * one Python script over all the lines. The image files must therefore still be in place when the
 * check runs.
 */
#include "output_test_support.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "support/system.h"

namespace pallimor::testkit {

ImageFixture::ImageFixture() : buffers_(ArchiveBuffers::Create()) {}

DecodedImage ImageFixture::Load(const TestImage& image) {
  // Only the front of the buffer is overwritten; bytes behind the last pixel keep what an earlier
  // image left. The pixels must fit the buffer, as std::copy does not check.
  std::copy(image.pixels.begin(), image.pixels.end(), buffers_->image().begin());
  palette_ = image.palette;
  return DecodedImage{buffers_->image(), image.width, image.height, palette_};
}

Bytes IndexedRgb(const TestImage& image) {
  Bytes rgb;
  for (const std::uint8_t index : image.pixels) {
    // Palette entries are four bytes, blue, green, red, alpha: index 5 starts at byte 20, so bytes
    // 22, 21 and 20 are appended and the alpha is left out.
    const std::uint8_t* entry = image.palette.data() + 4 * static_cast<std::size_t>(index);
    rgb.insert(rgb.end(), {entry[2], entry[1], entry[0]});
  }
  return rgb;
}

Bytes TrueColorRgb(std::span<const std::uint8_t> bgr, int width, int height) {
  Bytes rgb;
  // Counted from the size and not from the span, which may be a whole image buffer longer than the
  // image.
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (std::size_t n = 0; n < count; ++n) rgb.insert(rgb.end(), {bgr[3 * n + 2], bgr[3 * n + 1], bgr[3 * n]});
  return rgb;
}

void DecoderCheck::Expect(const std::string& bmpPath, const Bytes& rgb, int width, int height) {
  // The number of lines so far makes the file name unique, because each call adds one line.
  const std::string expected = folder_ / ("expected-" + std::to_string(lines_.size()) + ".rgb");
  WriteFile(expected, std::string_view(reinterpret_cast<const char*>(rgb.data()), rgb.size()));
  lines_.push_back(std::to_string(width) + " " + std::to_string(height) + " " + expected + " " + bmpPath);
}

namespace {

// The Windows build's tests run the rest of each test: the readers are
// programs of the build machine, which cannot open the tests' Windows paths,
// and the Linux suite has them read what the same writers make (and the
// comparison of grpconv.exe with the Linux grpconv, the files themselves).
// Said once per program.
bool ReadersLeftToLinux() {
  if (!testkit::kOnWindows) return false;
  // A static local is initialised once, so the note is printed on the first call and later calls
  // only return the value.
  static const bool said = [] {
    std::fputs("note: " PALLIMOR_NO_READERS " the files; not run under Windows\n", stderr);
    return true;
  }();
  return said;
}

}  // namespace

DecoderCheck::Outcome DecoderCheck::Check() const {
  // A test that registered no file fails here instead of passing without a comparison.
  if (lines_.empty()) return {::testing::AssertionFailure() << "no file to check", ""};
  if (ReadersLeftToLinux()) return {::testing::AssertionSuccess(), ""};
  // Agreement together with a non-empty text makes EXPECT_DECODERS_AGREE skip the test.
  if (std::string_view(PALLIMOR_PYTHON).empty()) return {::testing::AssertionSuccess(), PALLIMOR_NO_READERS " BMP files"};
  const std::string manifest = folder_ / "manifest";
  std::string text;
  for (const std::string& line : lines_) text += line + "\n";
  WriteFile(manifest, text);
  const auto [output, status] = RunShellCommand(std::string(PALLIMOR_PYTHON) + " " + PALLIMOR_CHECK_BMP + " " +
                                           PALLIMOR_CONVERT + " " + manifest + " 2>&1");
  // Status 77 means a decoder is missing and the output says which; any other non-zero status is a
  // failure.
  if (status == 77) return {::testing::AssertionSuccess(), output};
  if (status != 0) return {::testing::AssertionFailure() << "decoders disagree:\n" << output, ""};
  return {::testing::AssertionSuccess(), ""};
}

PngExpectation IndexedPng(const TestImage& image, std::optional<Bytes> opacities) {
  PngExpectation png{image.width, image.height, true, {}, image.pixels, {}, std::move(opacities)};
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    png.palette.insert(png.palette.end(), {image.palette[4 * e + 2], image.palette[4 * e + 1], image.palette[4 * e]});
  }
  for (const std::uint8_t index : image.pixels) {
    const std::uint8_t* rgb = png.palette.data() + 3 * static_cast<std::size_t>(index);
    // The opacities were moved into png above, so they must be read from there. They need an entry
    // for each index the image uses.
    const std::uint8_t alpha = png.opacities ? (*png.opacities)[index] : 255;
    png.rgba.insert(png.rgba.end(), {rgb[0], rgb[1], rgb[2], alpha});
  }
  return png;
}

PngExpectation RgbPng(std::span<const std::uint8_t> bgr, int width, int height) {
  PngExpectation png{width, height, false, {}, {}, {}, std::nullopt};
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (std::size_t n = 0; n < count; ++n) png.rgba.insert(png.rgba.end(), {bgr[3 * n + 2], bgr[3 * n + 1], bgr[3 * n], 255});
  return png;
}

std::string PngDecoderCheck::Store(const Bytes& bytes, std::string_view what) {
  // One Expect call stores several files under the same number, as its line is added last; the
  // word in front keeps them apart, as in rgba-0 and palette-0.
  const std::string path = folder_ / (std::string(what) + "-" + std::to_string(lines_.size()));
  WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return path;
}

void PngDecoderCheck::Expect(const std::string& pngPath, const PngExpectation& expected) {
  std::string line = std::to_string(expected.width) + " " + std::to_string(expected.height) + " " +
                     (expected.indexed ? "indexed " : "rgb ") + Store(expected.rgba, "rgba");
  if (expected.indexed) {
    line.append(" ").append(Store(expected.indices, "indices")).append(" ").append(Store(expected.palette, "palette"));
    line.append(" ").append(expected.opacities ? Store(*expected.opacities, "trns") : "-");
  } else {
    // The dashes stand in for indices, palette and opacities, so that RGB lines have as many
    // fields as indexed ones and the path stays last.
    line += " - - -";
  }
  lines_.push_back(line + " " + pngPath);
}

::testing::AssertionResult PngDecoderCheck::ReadersAgree(std::string& skipped) const {
  if (lines_.empty()) return ::testing::AssertionFailure() << "no file to check";
  const std::string manifest = folder_ / "manifest";
  std::string text;
  for (const std::string& line : lines_) text += line + "\n";
  WriteFile(manifest, text);
  if (ReadersLeftToLinux()) return ::testing::AssertionSuccess();
  if (std::string_view(PALLIMOR_PYTHON).empty()) {
    skipped = PALLIMOR_NO_READERS " PNG files";
    return ::testing::AssertionSuccess();
  }
  const auto [output, status] = RunShellCommand(std::string(PALLIMOR_PYTHON) + " " + PALLIMOR_CHECK_PNG + " " + manifest + " 2>&1");
  if (status == 77) {
    skipped = output;
    return ::testing::AssertionSuccess();
  }
  if (status != 0) return ::testing::AssertionFailure() << "PNG readers disagree:\n" << output;
  return ::testing::AssertionSuccess();
}

}  // namespace pallimor::testkit
