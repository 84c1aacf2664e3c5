#pragma once
// The program's one top-level window: the menu, the 640 x 480 preview as its
// client area, and file drops. It is the user interface that job control
// drives (JobWindows) and forwards every command to the batch controller or
// to the options; the modal dialogs go through UserDialogs.

#include <QMainWindow>
#include <QPointer>
#include <memory>

#include "jobs/batch_controller.h"
#include "jobs/job_windows.h"
#include "jobs/program_state.h"
#include "ui/dialog_units.h"
#include "ui/progress_box.h"
#include "ui/qt_dispatcher.h"

class QAction;

namespace pallimor::ui {

class PreviewWidget;
class UserDialogs;

class MainWindow final : public QMainWindow, public JobWindows {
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

  // JobWindows
  void SetJobCommandsEnabled(bool enabled) override;
  void ShowProgressBox() override;
  void SetProgressText(std::string_view text) override;
  void DestroyProgressBox() override;
  void RefreshPreview() override;
  void ShowWarning(std::string_view text, std::string_view caption) override;
  std::optional<std::string> AskOpenFile() override;
  std::optional<std::string> AskFolder() override;

 signals:
  void progressTextChanged(const QString& text);
  void previewRefreshed();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildMenus();
  QAction* AddCommand(QMenu& menu, std::string_view text, int commandId, const char* name);
  void OnCommand(int commandId);
  void ShowOptionsBox();
  void ShowAboutBox();
  void ReportUnlisted(const AppendTally& tally);
  QPoint ClientOrigin() const;

  ProgramState& state_;
  UserDialogs& dialogs_;
  DialogUnits units_;
  PreviewWidget* preview_;
  QPointer<ProgressBox> progressBox_;
  QtDispatcher dispatcher_;
  // Made last and gone first: its worker may post to the dispatcher and use
  // this window until it has been shut down.
  std::unique_ptr<BatchController> controller_;
};

}  // namespace pallimor::ui
