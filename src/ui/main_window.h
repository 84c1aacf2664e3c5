#pragma once
// The program's one top-level window: the menu, the 640 x 480 preview as its
// client area, and file drops. It shows job control's events (JobEvents)
// with its menu, the progress box and the warnings, and forwards every
// command to the batch controller or to the options; the modal dialogs go
// through UserDialogs.

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <memory>

#include "jobs/batch_controller.h"
#include "jobs/job_events.h"
#include "jobs/program_state.h"
#include "ui/dialog_units.h"
#include "ui/progress_box.h"
#include "ui/qt_dispatcher.h"

class QAction;

namespace pallimor::ui {

class PreviewWidget;
class UserDialogs;

class MainWindow final : public QMainWindow, public JobEvents {
  Q_OBJECT

 public:
  // `state` and `dialogs` must outlive the window. The output folder and the
  // list must be set before: the controller is made here.
  MainWindow(ProgramState& state, UserDialogs& dialogs);
  ~MainWindow() override;

  BatchController& controller() { return *controller_; }
  PreviewWidget& preview() { return *preview_; }
  // The progress box while a job runs, otherwise null.
  ProgressBox* progressBox() const { return progressBox_; }
  // The menu item with the command id, or null.
  QAction* action(int commandId) const;

  // JobEvents
  // Greys Convert, Folder and View and shows the progress box "(---/---)".
  void JobStarted() override;
  void ProgressChanged(ProgressWord word) override;
  void PreviewChanged() override;
  // Enables the three commands again and destroys the progress box.
  void JobEnded() override;
  // Names the image in the caption: "SCENE.GRP 2/3".
  void ImageShown(std::string_view path, std::size_t number, std::size_t count) override;
  // "ファイルが読めません。" with the path as its caption.
  void CannotRead(std::string_view path) override;
  // "ファイルが書けません。", caption "File Status".
  void CannotWrite() override;
  // grpconv's line, caption "Pallimor Converter".
  void EditRefused(std::string_view message) override;
  void PackNoted(const std::vector<std::string>& notes) override;
  // "PATH は既にあります。置き換えますか?" with Yes and No.
  bool AskReplace(std::string_view path) override;
  std::optional<std::string> AskArchive() override;
  std::optional<std::string> AskFolder() override;

 signals:
  void progressTextChanged(const QString& text);
  void previewRefreshed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Browsing the last archive: Left, Right, Page Up, Page Down, Home, End
  // and the wheel step the preview through its images.
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void BuildMenus();
  QAction* AddCommand(QMenu& menu, std::string_view text, int commandId, const char* name);
  void OnCommand(int commandId);
  void ShowOptionsBox();
  void ShowAboutBox();
  void ReportUnlisted(const AppendTally& tally);
  // A warning through the dialogs, its text in UTF-8.
  void ShowWarning(const QString& text, std::string_view caption);
  // Asks for the image `step` images on (negative: back), or the first or
  // last; false when there is nothing to browse.
  bool Browse(std::int64_t step);
  QPoint ClientOrigin() const;
  void SetJobCommandsEnabled(bool enabled);
  void ShowProgressBox();
  void SetProgressText(std::string_view text);
  void DestroyProgressBox();

  ProgramState& state_;
  UserDialogs& dialogs_;
  DialogUnits units_;
  PreviewWidget* preview_;
  QPointer<ProgressBox> progressBox_;
  QtDispatcher dispatcher_;
  int wheelTurn_ = 0;  // the wheel's turn not yet made a step
  // Made last and gone first: its worker may post to the dispatcher and use
  // this window until it has been shut down.
  std::unique_ptr<BatchController> controller_;
};

}  // namespace pallimor::ui
