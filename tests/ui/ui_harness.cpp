#include "ui_harness.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <filesystem>
#include <fstream>

namespace pallimor::ui::testkit {

using pallimor::testkit::Bytes;
using pallimor::testkit::TestImage;

std::optional<std::string> ScriptedDialogs::AskOpenFile(QWidget& /*owner*/) {
  if (openAnswers.empty()) return std::nullopt;
  auto answer = openAnswers.front();
  openAnswers.pop_front();
  return answer;
}

std::optional<std::string> ScriptedDialogs::AskFolder(QWidget& /*owner*/) {
  if (folderAnswers.empty()) return std::nullopt;
  auto answer = folderAnswers.front();
  folderAnswers.pop_front();
  return answer;
}

void ScriptedDialogs::ShowWarning(QWidget& owner, std::string_view text, std::string_view caption) {
  warnings.push_back({std::string(text), std::string(caption)});
  if (warningBox) warningBox(owner, text, caption);
}

std::optional<Rgb> ScriptedDialogs::PickColor(QWidget& /*owner*/, Rgb start) {
  colorStarts.push_back(start);
  if (colorAnswers.empty()) return std::nullopt;
  auto answer = colorAnswers.front();
  colorAnswers.pop_front();
  return answer;
}

namespace {

std::uint8_t Byte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

// Palette entry i: blue i, green 255 - i, red 7i, opaque.
Rgb PatternEntry(int index) { return {Byte(index * 7), Byte(255 - index), Byte(index)}; }

}  // namespace

TestImage PatternImage(int width, int height) {
  TestImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.pixels[static_cast<std::size_t>(y * width + x)] = Byte(x + 3 * y);
  }
  for (int i = 0; i < 256; ++i) {
    const Rgb color = PatternEntry(i);
    const auto at = static_cast<std::size_t>(i) * 4;
    image.palette[at] = color.blue;
    image.palette[at + 1] = color.green;
    image.palette[at + 2] = color.red;
    image.palette[at + 3] = 0x80;
  }
  return image;
}

QRgb PatternColor(int x, int y) {
  const Rgb color = PatternEntry((x + 3 * y) & 0xFF);
  return qRgb(color.red, color.green, color.blue);
}

WindowHarness::WindowHarness() : state_(ProgramState::Create()) {
  outputFolder_ = Path("out");
  QDir().mkpath(QString::fromStdString(outputFolder_));
  state_->outputDirectory = outputFolder_ + "/";
  window_ = std::make_unique<MainWindow>(*state_, dialogs_);
  window_->show();
}

WindowHarness::~WindowHarness() { window_.reset(); }

std::string WindowHarness::Path(const std::string& relative) const {
  return folder_.path().toStdString() + "/" + relative;
}

std::string WindowHarness::WriteArchive(const std::string& relative, int imageCount) {
  std::vector<TestImage> images;
  for (int i = 0; i < imageCount; ++i) images.push_back(PatternImage(20 + i, 10 + i));
  return WriteArchive(relative, images);
}

std::string WindowHarness::WriteArchive(const std::string& relative, const std::vector<TestImage>& images) {
  const std::string path = Path(relative);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const Bytes archive = pallimor::testkit::BuildTableArchive(images);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  return path;
}

QStringList WindowHarness::OutputFiles() const {
  QStringList names = QDir(QString::fromStdString(outputFolder_)).entryList(QDir::Files | QDir::Hidden);
  names.sort();
  return names;
}

bool WindowHarness::WaitUntilIdle(int timeoutMs) {
  return QTest::qWaitFor(
      [this] { return !window_->controller().JobActive() && state_->list->cursor() == 0; }, timeoutMs);
}

}  // namespace pallimor::ui::testkit
