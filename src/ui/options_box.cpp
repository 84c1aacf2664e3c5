/*
 * Lays out the output settings as a modal dialog and holds the edits until OK. The constructor
 * fills the controls from the options and output it refers to; the folder buttons change only
 * folder_ and its text through ShowFolder. accept() then writes the check mark, the format and the
 * folder back, while reject() leaves them untouched. The colour is the exception: PickColor stores
 * it directly.
 */
#include "ui/options_box.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "platform/file_system.h"
#include "ui/dialog_units.h"
#include "ui/ui_texts.h"
#include "ui/user_dialogs.h"

namespace pallimor::ui {

namespace {

template <typename Control>
Control* MakeControl(QDialog& box, const QString& text, const char* name, int id, QRect geometry) {
  // The box becomes the parent and so the owner. Control can be any button type that is
  // constructed from a text and a parent.
  auto* control = new Control(text, &box);
  control->setObjectName(QString::fromLatin1(name));
  control->setProperty(kControlIdProperty, id);
  control->setGeometry(geometry);
  return control;
}

void MakeLabel(QDialog& box, const QString& text, QRect geometry) {
  auto* label = new QLabel(text, &box);
  label->setGeometry(geometry);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// The template leaves room for a small mark; a style with a wider one gets
// the width it needs.
void FitMark(QAbstractButton& button, QRect area) {
  area.setWidth(std::max(area.width(), button.sizeHint().width()));
  button.setGeometry(area);
}

}  // namespace

OptionsBox::OptionsBox(QWidget& owner, const DialogUnits& units, QPoint clientOrigin, BackgroundOptions& options,
                       OutputChoice& output, UserDialogs& dialogs)
    : QDialog(&owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      options_(options),
      output_(output),
      dialogs_(dialogs),
      useBackground_(new QCheckBox(Tr(kUseBgcolorText), this)) {
  setObjectName(QStringLiteral("OPTBOX"));
  setWindowTitle(Tr(kOptionsCaption));
  setFont(DialogFont());
  setModal(true);
  setFixedSize(units.Size(180, 104));
  move(clientOrigin + units.Point(20, 10));

  useBackground_->setObjectName(QStringLiteral("IDC_USE_BGCOLOR"));
  useBackground_->setProperty(kControlIdProperty, kIdcUseBgcolor);
  FitMark(*useBackground_, units.Rect(12, 10, 76, 12));
  useBackground_->setChecked(options_.UseBackground());
  pickColor_ = MakeControl<QPushButton>(*this, Tr(kPickColorText), "IDC_PICK_COLOR", kIdcPickColor,
                                        units.Rect(98, 9, 36, 14));

  MakeLabel(*this, Tr(kFormatLabel), units.Rect(12, 30, 40, 12));
  bmp_ = MakeControl<QRadioButton>(*this, ToQString(kFormatBmpText), "IDC_FORMAT_BMP", kIdcFormatBmp, units.Rect(56, 30, 36, 12));
  png_ = MakeControl<QRadioButton>(*this, ToQString(kFormatPngText), "IDC_FORMAT_PNG", kIdcFormatPng, units.Rect(98, 30, 36, 12));
  // The geometry just set serves as the minimum: FitMark keeps corner and height and can only
  // widen the button.
  FitMark(*bmp_, bmp_->geometry());
  FitMark(*png_, png_->geometry());
  // The group makes the two formats exclude each other, which lets accept() look at the PNG button
  // alone.
  auto* formats = new QButtonGroup(this);
  formats->addButton(bmp_);
  formats->addButton(png_);
  (output_.format == ImageFormat::kPng ? png_ : bmp_)->setChecked(true);

  MakeLabel(*this, Tr(kFolderLabel), units.Rect(12, 49, 40, 12));
  pickFolder_ = MakeControl<QPushButton>(*this, Tr(kPickFolderText), "IDC_PICK_FOLDER", kIdcPickFolder,
                                         units.Rect(90, 48, 38, 14));
  defaultFolder_ = MakeControl<QPushButton>(*this, Tr(kDefaultFolderText), "IDC_DEFAULT_FOLDER", kIdcDefaultFolder,
                                            units.Rect(132, 48, 36, 14));
  folderText_ = new QLineEdit(this);
  folderText_->setObjectName(QStringLiteral("IDC_OUTPUT_FOLDER"));
  folderText_->setProperty(kControlIdProperty, kIdcOutputFolder);
  folderText_->setGeometry(units.Rect(12, 65, 156, 12));
  folderText_->setReadOnly(true);
  // Sets folder_ as well as the text, so pressing OK without touching the folder writes the same
  // one back.
  ShowFolder(output_.directory);

  ok_ = MakeControl<QPushButton>(*this, ToQString(kOkText), "IDOK", kIdOk, units.Rect(37, 84, 48, 14));
  cancel_ = MakeControl<QPushButton>(*this, ToQString(kCancelText), "IDCANCEL", kIdCancel, units.Rect(95, 84, 48, 14));
  ok_->setDefault(true);

  connect(pickColor_, &QPushButton::clicked, this, &OptionsBox::PickColor);
  connect(pickFolder_, &QPushButton::clicked, this, &OptionsBox::PickFolder);
  // The default is read at the click and, like a picked folder, stays pending until OK.
  connect(defaultFolder_, &QPushButton::clicked, this, [this] { ShowFolder(output_.defaultDirectory); });
  connect(ok_, &QPushButton::clicked, this, &OptionsBox::accept);
  connect(cancel_, &QPushButton::clicked, this, &OptionsBox::reject);
  useBackground_->setFocus();
}

QString OptionsBox::FolderShown(const std::string& directory) {
  // A relative "out" is shown below the current directory, and on Windows "C:/out/" shows as
  // "C:\out". This is for display only and may differ from the stored spelling.
  const QString path = directory.empty() ? QDir::currentPath() : QDir(QString::fromStdString(directory)).absolutePath();
  return QDir::toNativeSeparators(path);
}

void OptionsBox::ShowFolder(std::string directory) {
  // The folder is kept as given, not as shown: an empty one stays empty and is not pinned to
  // today's current directory.
  folder_ = std::move(directory);
  folderText_->setText(FolderShown(folder_));
  // Brings the start of a path too long for the field into view, not its end.
  folderText_->setCursorPosition(0);
}

void OptionsBox::accept() {
  // The values are stored before the base class ends exec(), so the caller finds them in place
  // when it returns.
  options_.SetUseBackground(useBackground_->isChecked());
  output_.format = png_->isChecked() ? ImageFormat::kPng : ImageFormat::kBmp;
  output_.directory = folder_;
  QDialog::accept();
}

void OptionsBox::PickColor() {
  // Without a choice the old colour stays. A chosen one is stored at once, so Cancel does not take
  // it back.
  if (const auto chosen = dialogs_.PickColor(*this, options_.Color())) options_.SetColor(*chosen);
}

void OptionsBox::PickFolder() {
  const QString start = FolderShown(folder_);
  std::optional<std::string> chosen = dialogs_.AskOutputFolder(*this, start.toUtf8().toStdString());
  // The test for an empty path must come before back(), which needs at least one character.
  if (!chosen || chosen->empty()) return;
  // A picked folder is kept with a separator at its end; one that already has it, such as a root,
  // gets no second.
  if (!platform::IsSeparator(chosen->back())) chosen->push_back(platform::kSeparator);
  ShowFolder(std::move(*chosen));
}

}  // namespace pallimor::ui
