/*
 * Runs a real main window over its own program state and temporary folder, with the user's answers
 * scripted. A test fills the answer queues, triggers an action, lets WaitUntilIdle() process
 * events until the work is over, then reads the recorded questions and warnings or the output
 * files. The window works on the state and the dialogs held by the same harness, so it is made
 * after them and destroyed before them.
 */
#include "ui_harness.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "support/files.h"

namespace pallimor::ui::testkit {

using pallimor::testkit::Bytes;
using pallimor::testkit::TestImage;

// A queued nullopt cancels one call and lets later answers follow: with {"a.GRP", nullopt,
// "b.GRP"} the second call is cancelled and the third gives b.GRP.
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

// Recorded before the hook runs, so a hook that blocks in a message box can already find its
// entry. The texts are copied because the views may not outlive the call.
void ScriptedDialogs::ShowWarning(QWidget& owner, std::string_view text, std::string_view caption) {
  warnings.push_back({std::string(text), std::string(caption)});
  if (warningBox) warningBox(owner, text, caption);
}

// The start folder is noted even when the answer is "cancelled".
std::optional<std::string> ScriptedDialogs::AskOutputFolder(QWidget& /*owner*/, const std::string& start) {
  outputFolderStarts.push_back(start);
  if (outputFolderAnswers.empty()) return std::nullopt;
  auto answer = outputFolderAnswers.front();
  outputFolderAnswers.pop_front();
  return answer;
}

bool ScriptedDialogs::AskYesNo(QWidget& /*owner*/, std::string_view text, std::string_view caption) {
  questions.push_back({std::string(text), std::string(caption)});
  if (yesNoAnswers.empty()) return false;
  const bool answer = yesNoAnswers.front();
  yesNoAnswers.pop_front();
  return answer;
}

std::optional<Rgb> ScriptedDialogs::PickColor(QWidget& /*owner*/, Rgb start) {
  colorStarts.push_back(start);
  if (colorAnswers.empty()) return std::nullopt;
  auto answer = colorAnswers.front();
  colorAnswers.pop_front();
  return answer;
}

// qRgb() sets alpha to 255, so the result equals an opaque pixel.
QRgb PatternColor(int x, int y) {
  const auto [red, green, blue] = pallimor::testkit::PatternRgb(x, y);
  return qRgb(red, green, blue);
}

// The output folder is created and entered in the state before the window exists, with a separator
// at its end.
WindowHarness::WindowHarness() : state_(ProgramState::Create()) {
  outputFolder_ = Path("out");
  QDir().mkpath(QString::fromStdString(outputFolder_));
  state_->output.directory = outputFolder_ + pallimor::testkit::kSeparator;
  window_ = std::make_unique<MainWindow>(*state_, dialogs_);
  window_->show();
}

WindowHarness::~WindowHarness() { window_.reset(); }

std::string WindowHarness::Path(const std::string& relative) const {
  return folder_ / relative;
}

// Every image gets its own size: a count of 3 calls PatternImage with (20, 10), (21, 11) and (22,
// 12).
std::string WindowHarness::WriteArchive(const std::string& relative, int imageCount) {
  std::vector<TestImage> images;
  for (int i = 0; i < imageCount; ++i) images.push_back(PatternImage(20 + i, 10 + i));
  return WriteArchive(relative, images);
}

std::string WindowHarness::WriteArchive(const std::string& relative, const std::vector<TestImage>& images) {
  const std::string path = Path(relative);
  // Through FsPath: the UTF-8 name as it is, also on Windows.
  std::filesystem::create_directories(pallimor::testkit::FsPath(path).parent_path());
  pallimor::testkit::WriteFile(path, pallimor::testkit::BuildTableArchive(images));
  return path;
}

// Hidden files are listed too, so an unexpected one shows up in a comparison. The final sort is
// case-sensitive: "B" comes before "a".
QStringList WindowHarness::OutputFiles() const {
  QStringList names = QDir(QString::fromStdString(outputFolder_)).entryList(QDir::Files | QDir::Hidden);
  names.sort();
  return names;
}

// Needs an open window, so it cannot follow CloseWindow(). Returns false on timeout.
bool WindowHarness::WaitUntilIdle(int timeoutMs) {
  return QTest::qWaitFor(
      [this] { return !window_->controller().JobActive() && state_->list->cursor() == 0; }, timeoutMs);
}

}  // namespace pallimor::ui::testkit
