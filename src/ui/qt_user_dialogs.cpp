#include "ui/qt_user_dialogs.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "ui/ui_texts.h"

namespace pallimor::ui {

namespace {

std::optional<std::string> SelectedPath(const QFileDialog& dialog) {
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.front().toUtf8().toStdString();  // UTF-8, as every path inside the program
}

// Qt keeps the chooser's custom colours for the whole process; every call
// starts from the same fresh set so nothing carries over between calls.
void ResetCustomColors() {
  for (int i = 0; i < QColorDialog::customCount(); ++i) QColorDialog::setCustomColor(i, QColor(Qt::white));
}

// Qt has no option to forbid defining custom colours, so the button for it
// is found by its (translated) text and disabled.
void DisableCustomColorButton(QColorDialog& dialog) {
  const QString addText = QCoreApplication::translate("QColorDialog", "&Add to Custom Colors");
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->text() == addText) button->setEnabled(false);
  }
}

}  // namespace

std::optional<std::string> QtUserDialogs::AskOpenFile(QWidget& owner) {
  QFileDialog dialog(&owner);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilter(Tr(kOpenFilter) + QStringLiteral(" (") + ToQString(kOpenPattern) + QStringLiteral(")"));
  // Archives are recognised by their extension in any letter case.
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return SelectedPath(dialog);
}

std::optional<std::string> QtUserDialogs::AskFolder(QWidget& owner) {
  // Rooted at the top of the file system, where every drive is reached.
  QFileDialog dialog(&owner, Tr(kFolderPrompt), QDir::rootPath());
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return SelectedPath(dialog);
}

std::optional<std::string> QtUserDialogs::AskOutputFolder(QWidget& owner, const std::string& start) {
  QFileDialog dialog(&owner, Tr(kOutputFolderPrompt), QString::fromStdString(start));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return SelectedPath(dialog);
}

bool QtUserDialogs::AskYesNo(QWidget& owner, std::string_view text, std::string_view caption) {
  QMessageBox box(QMessageBox::Question, ToQString(caption), ToQString(text), QMessageBox::Yes | QMessageBox::No,
                  &owner);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void QtUserDialogs::ShowWarning(QWidget& owner, std::string_view text, std::string_view caption) {
  QMessageBox box(QMessageBox::Warning, ToQString(caption), ToQString(text), QMessageBox::Ok, &owner);
  box.exec();
}

std::optional<Rgb> QtUserDialogs::PickColor(QWidget& owner, Rgb start) {
  ResetCustomColors();
  QColorDialog dialog(&owner);
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  dialog.setCurrentColor(QColor(start.red, start.green, start.blue));
  DisableCustomColorButton(dialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QColor chosen = dialog.selectedColor();
  return Rgb{static_cast<std::uint8_t>(chosen.red()), static_cast<std::uint8_t>(chosen.green()),
             static_cast<std::uint8_t>(chosen.blue())};
}

}  // namespace pallimor::ui
