/*
 * Turns menu commands, keys, wheel turns and drops into calls on the batch controller, and the
 * controller's events into changes of the caption, menu, progress box and preview. A job's visible
 * life runs from JobStarted, which greys the job commands and opens the progress box, through
 * ProgressChanged to JobEnded, which undoes both. The controller is given this window to report
 * to, so it is made last and shut down first, on closing as on destruction.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QWheelEvent>
#include <algorithm>
#include <limits>

#include "ui/about_box.h"
#include "ui/drop_paths.h"
#include "ui/modal_boxes.h"
#include "ui/options_box.h"
#include "ui/preview_widget.h"
#include "ui/program_icon.h"
#include "ui/progress_box.h"
#include "ui/progress_text.h"
#include "ui/ui_texts.h"
#include "ui/user_dialogs.h"

namespace pallimor::ui {

MainWindow::MainWindow(ProgramState& state, UserDialogs& dialogs)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      state_(state),
      dialogs_(dialogs),
      units_(DialogFont()),
      preview_(new PreviewWidget(state, this)) {
  setObjectName(QStringLiteral("MyApp"));
  setWindowTitle(ToQString(kMainTitle));
  setWindowIcon(ProgramIcon());
  setCentralWidget(preview_);
  BuildMenus();
  // The window is as large as the menu bar and the 640 x 480 preview, no more.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  setAcceptDrops(true);
  preview_->InitPreview();
  // The events the controller sends here use the menu items and the preview, so both must be
  // complete before it exists.
  controller_ = std::make_unique<BatchController>(state_, *this, dispatcher_);
}

MainWindow::~MainWindow() {
  controller_->Shutdown();
  controller_.reset();
}

void MainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(ToQString(kFileMenu));
  AddCommand(*file, kConvertItem, kIdmConvert, "IDM_CONVERT");
  AddCommand(*file, kFolderItem, kIdmFolder, "IDM_FOLDER");
  AddCommand(*file, kViewItem, kIdmView, "IDM_VIEW");
  file->addSeparator();
  AddCommand(*file, kUnpackItem, kIdmUnpack, "IDM_UNPACK");
  AddCommand(*file, kPackItem, kIdmPack, "IDM_PACK");
  file->addSeparator();
  AddCommand(*file, kExitItem, kIdmExit, "IDM_EXIT");
  QMenu* option = menuBar()->addMenu(ToQString(kOptionMenu));
  AddCommand(*option, kBgcolorItem, kIdmBgcolor, "IDM_BGCOLOR");
  AddCommand(*option, kVersionItem, kIdmVersion, "IDM_VERSION");
}

QAction* MainWindow::AddCommand(QMenu& menu, std::string_view text, int commandId, const char* name) {
  QAction* item = menu.addAction(ToQString(text));
  item->setObjectName(QString::fromLatin1(name));
  item->setData(commandId);
  connect(item, &QAction::triggered, this, [this, commandId] { OnCommand(commandId); });
  return item;
}

QAction* MainWindow::action(int commandId) const {
  // The search is recursive, as the items belong to their menus and not to the window itself.
  // Separators and menu titles carry no data, which reads as 0, so no command may have the id 0.
  for (QAction* item : findChildren<QAction*>()) {
    if (!item->isSeparator() && item->data().toInt() == commandId) return item;
  }
  return nullptr;
}

void MainWindow::OnCommand(int commandId) {
  switch (commandId) {
    case kIdmConvert: controller_->Convert(); break;
    case kIdmFolder: ReportUnlisted(controller_->Folder()); break;
    case kIdmView: controller_->View(); break;
    case kIdmUnpack: controller_->Unpack(); break;
    case kIdmPack: controller_->Pack(); break;
    case kIdmExit: close(); break;
    case kIdmBgcolor: ShowOptionsBox(); break;
    case kIdmVersion: ShowAboutBox(); break;
    default: break;
  }
}

void MainWindow::ShowOptionsBox() {
  // The box works on the state's own options and output by reference, so nothing has to be copied
  // back after exec().
  OptionsBox box(*this, units_, ClientOrigin(), state_.options, state_.output, dialogs_);
  box.exec();
}

void MainWindow::ShowAboutBox() {
  AboutBox box(*this, units_, ClientOrigin());
  box.exec();
}

QPoint MainWindow::ClientOrigin() const { return preview_->mapToGlobal(QPoint(0, 0)); }

void MainWindow::JobStarted() {
  // Drops the image name that an earlier ImageShown left in the caption.
  setWindowTitle(ToQString(kMainTitle));
  SetJobCommandsEnabled(false);
  ShowProgressBox();
  SetProgressText(kProgressInitial);
}

void MainWindow::ProgressChanged(ProgressWord word) {
  if (word.IsAnalysing()) {
    if (progressBox_) progressBox_->SetText(Tr(kProgressAnalysingText));
    return;
  }
  // Declared here so that the storage lasts until SetProgressText has turned the text into a
  // QString.
  ProgressTextBuffer buffer;
  SetProgressText(ProgressText(word, buffer));
}

void MainWindow::PreviewChanged() {
  preview_->RefreshPreview();
  emit previewRefreshed();
}

void MainWindow::JobEnded() {
  SetJobCommandsEnabled(true);
  DestroyProgressBox();
}

void MainWindow::ImageShown(std::string_view path, std::size_t number, std::size_t count) {
  const QString name = QFileInfo(ToQString(path)).fileName();
  // `number` counts from 0 and the caption from 1: number 1 of count 3 shows as 2/3.
  setWindowTitle(ToQString(kBrowseCaption).arg(name).arg(number + 1).arg(count));
}

bool MainWindow::Browse(std::int64_t step) {
  const std::optional<BrowsePosition> position = controller_->Browsable();
  if (!position || position->count == 0) return false;
  const std::int64_t last = static_cast<std::int64_t>(position->count) - 1;
  // The count is at least 1 here, so the bounds are in order. With image 1 of 3 shown, a step of 1
  // gives 2, and a huge step either way stops at 0 or 2. At an end nothing is reloaded, but the
  // result is still true, so the key counts as handled.
  const std::int64_t target = std::clamp(static_cast<std::int64_t>(position->shown) + step, std::int64_t{0}, last);
  if (target != static_cast<std::int64_t>(position->shown)) controller_->ShowImage(static_cast<std::size_t>(target));
  return true;
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // Past any archive's last image; 64 bits, as a position plus it must not
  // overflow (long has 32 on Windows).
  constexpr std::int64_t kFar = std::numeric_limits<int>::max();
  std::int64_t step = 0;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_PageUp: step = -1; break;
    case Qt::Key_Right:
    case Qt::Key_PageDown: step = 1; break;
    case Qt::Key_Home: step = -kFar; break;
    case Qt::Key_End: step = kFar; break;
    default: QMainWindow::keyPressEvent(event); return;
  }
  // The arrow keys of the numeric pad carry KeypadModifier and should browse too. With Ctrl, Shift
  // or Alt held the key goes to the base class, as it does when there is nothing to browse.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (modifiers != Qt::NoModifier || !Browse(step)) QMainWindow::keyPressEvent(event);
}

void MainWindow::wheelEvent(QWheelEvent* event) {
  // One notch (120) is one image; a touchpad's small steps add up.
  wheelTurn_ += event->angleDelta().y();
  // Three turns of 50 make 150: one notch, with 30 kept for the next event. Division truncates
  // toward zero, so -150 gives -1 and keeps -30. A positive turn steps back, hence the minus sign
  // below.
  const int notches = wheelTurn_ / 120;
  wheelTurn_ %= 120;
  if (notches != 0) Browse(-notches);
  event->accept();
}

void MainWindow::CannotRead(std::string_view path) { ShowWarning(Tr(kCannotReadText), path); }

void MainWindow::CannotWrite() { ShowWarning(Tr(kCannotWriteText), kCannotWriteCaption); }

void MainWindow::ShowWarning(const QString& text, std::string_view caption) {
  // Named because the view passed on points into it; it must live until the call returns.
  const QByteArray bytes = text.toUtf8();
  dialogs_.ShowWarning(*this, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), caption);
}

void MainWindow::EditRefused(std::string_view message) { dialogs_.ShowWarning(*this, message, kEditCaption); }

void MainWindow::PackNoted(const std::vector<std::string>& notes) {
  std::string text;
  // The line break goes between notes only: "a" and "b" become "a\nb".
  for (const std::string& note : notes) text += (text.empty() ? "" : "\n") + note;
  const QByteArray caption = Tr(kPackNotesCaption).toUtf8();
  dialogs_.ShowWarning(*this, text, std::string_view(caption.constData(), static_cast<std::size_t>(caption.size())));
}

bool MainWindow::AskReplace(std::string_view path) {
  const QByteArray text = Tr(kReplaceText).arg(ToQString(path)).toUtf8();
  return dialogs_.AskYesNo(*this, std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                           kEditCaption);
}

std::optional<std::string> MainWindow::AskArchive() { return dialogs_.AskOpenFile(*this); }

std::optional<std::string> MainWindow::AskFolder() { return dialogs_.AskFolder(*this); }

void MainWindow::SetJobCommandsEnabled(bool enabled) {
  // Unpack and Pack are switched along with the other three; Exit and the option menu stay usable
  // during a job. The result of action() is used unchecked, so each id listed must have been added
  // in BuildMenus.
  for (const int id : {kIdmConvert, kIdmFolder, kIdmView, kIdmUnpack, kIdmPack}) action(id)->setEnabled(enabled);
}

void MainWindow::ShowProgressBox() {
  // Puts away a box that is still there, so that progressBox_ never loses track of a visible one.
  DestroyProgressBox();
  progressBox_ = new ProgressBox(*this, units_, ClientOrigin(), [this] { controller_->CancelJob(); });
  connect(progressBox_, &ProgressBox::textChanged, this, &MainWindow::progressTextChanged);
  progressBox_->show();
  RaiseModalBoxes();
}

void MainWindow::SetProgressText(std::string_view text) {
  if (progressBox_) progressBox_->SetText(ToQString(text));
}

void MainWindow::DestroyProgressBox() {
  if (!progressBox_) return;
  // The box may be destroyed from its own button's click: deleted once that returns.
  progressBox_->hide();
  progressBox_->deleteLater();
  // Cleared now, not when the deletion happens, so later progress texts skip the old box and a new
  // job can open its own.
  progressBox_ = nullptr;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A worker waiting behind a warning box is woken by the shutdown; the box
  // itself must go too, or its nested event loop would keep the program.
  RejectModalBoxes();
  // The destructor calls this again, so Shutdown() has to bear a second call.
  controller_->Shutdown();
  DestroyProgressBox();
  event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Any URL gets the drag in; whether it yields a path is settled in dropEvent, which ignores the
  // drop if none does.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const std::vector<std::string> paths = DroppedPaths(*event->mimeData());
  if (paths.empty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  ReportUnlisted(controller_->HandleDrop(paths));
}

// Archives the list could not take would otherwise vanish without a word.
void MainWindow::ReportUnlisted(const AppendTally& tally) {
  if (tally.dropped == 0) return;
  ShowWarning(Tr(kUnlistedText).arg(tally.dropped), kUnlistedCaption);
}

}  // namespace pallimor::ui
