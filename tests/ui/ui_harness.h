#pragma once
// What the desktop program's tests share: dialogs answered from a script,
// archives written into a temporary folder, and a main window over a fresh
// program state whose files go to that folder.

#include <QImage>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/program_state.h"
#include "support/archive_builder.h"
#include "support/pattern_image.h"
#include "support/scratch_folder.h"
#include "ui/main_window.h"
#include "ui/user_dialogs.h"

namespace pallimor::ui::testkit {

// Answers the dialogs from queues (an empty queue answers "cancelled") and
// records what was asked.
class ScriptedDialogs final : public UserDialogs {
 public:
  struct Warning {
    std::string text;
    std::string caption;
  };

  std::optional<std::string> AskOpenFile(QWidget& owner) override;
  std::optional<std::string> AskFolder(QWidget& owner) override;
  std::optional<std::string> AskOutputFolder(QWidget& owner, const std::string& start) override;
  bool AskYesNo(QWidget& owner, std::string_view text, std::string_view caption) override;
  void ShowWarning(QWidget& owner, std::string_view text, std::string_view caption) override;
  std::optional<Rgb> PickColor(QWidget& owner, Rgb start) override;

  std::deque<std::optional<std::string>> openAnswers;
  std::deque<std::optional<std::string>> folderAnswers;
  std::deque<std::optional<std::string>> outputFolderAnswers;
  std::vector<std::string> outputFolderStarts;
  std::deque<std::optional<Rgb>> colorAnswers;
  std::deque<bool> yesNoAnswers;  // none left: No
  std::vector<Warning> questions;
  std::vector<Warning> warnings;
  std::vector<Rgb> colorStarts;
  // When set, runs in place of closing the warning at once (for instance a
  // real message box the test then closes).
  std::function<void(QWidget& owner, std::string_view text, std::string_view caption)> warningBox;
};

using pallimor::testkit::PatternImage;
// The colour the preview shows for a pixel of PatternImage.
QRgb PatternColor(int x, int y);

class WindowHarness {
 public:
  WindowHarness();
  ~WindowHarness();

  // An archive (table layout) of `imageCount` small images, or of the given
  // images, at `relative` below the temporary folder.
  std::string WriteArchive(const std::string& relative, int imageCount);
  std::string WriteArchive(const std::string& relative, const std::vector<pallimor::testkit::TestImage>& images);
  std::string Path(const std::string& relative) const;

  // The names in the output folder, sorted.
  QStringList OutputFiles() const;
  // Waits until no job runs and no batch is in progress.
  bool WaitUntilIdle(int timeoutMs = 10'000);

  ProgramState& state() { return *state_; }
  ScriptedDialogs& dialogs() { return dialogs_; }
  MainWindow& window() { return *window_; }
  void CloseWindow() { window_.reset(); }

 private:
  pallimor::testkit::ScratchFolder folder_;
  std::string outputFolder_;
  std::unique_ptr<ProgramState> state_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace pallimor::ui::testkit
