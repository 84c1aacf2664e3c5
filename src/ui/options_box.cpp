/*
 * Builds a fixed-size modal dialog from dialog units and edits the caller's BackgroundOptions in
 * place. The constructor reads the options once to set the check mark; after that the two values
 * go back by separate routes, the colour from PickColor while the box is open and the mark from
 * accept. Options and dialogs are held by reference, so both must outlive the box.
 */
#include "ui/options_box.h"

#include <QCheckBox>
#include <QPushButton>
#include <algorithm>

#include "ui/dialog_units.h"
#include "ui/ui_texts.h"
#include "ui/user_dialogs.h"

namespace pallimor::ui {

namespace {

// The box becomes the button's parent and deletes it, so callers keep the pointer without owning
// it.
QPushButton* MakeButton(QDialog& box, std::string_view text, const char* name, int id, QRect geometry) {
  auto* button = new QPushButton(ToQString(text), &box);
  button->setObjectName(QString::fromLatin1(name));
  button->setProperty(kControlIdProperty, id);
  button->setGeometry(geometry);
  return button;
}

}  // namespace

OptionsBox::OptionsBox(QWidget& owner, const DialogUnits& units, QPoint clientOrigin, BackgroundOptions& options,
                       UserDialogs& dialogs)
    : QDialog(&owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      options_(options),
      dialogs_(dialogs),
      useBackground_(new QCheckBox(ToQString(kUseBgcolorText), this)) {
  setObjectName(QStringLiteral("OPTBOX"));
  setWindowTitle(ToQString(kOptionsCaption));
  // Comes before the size hint is asked for below: the check box inherits this font, and its width
  // depends on it.
  setFont(DialogFont());
  setModal(true);
  setFixedSize(units.Size(146, 54));
  move(clientOrigin + units.Point(20, 10));

  useBackground_->setObjectName(QStringLiteral("IDC_USE_BGCOLOR"));
  useBackground_->setProperty(kControlIdProperty, kIdcUseBgcolor);
  // The template leaves room for a small check mark; a style with a wider
  // one gets the width it needs, still short of the colour button.
  QRect checkArea = units.Rect(12, 10, 76, 12);
  checkArea.setWidth(std::max(checkArea.width(), useBackground_->sizeHint().width()));
  useBackground_->setGeometry(checkArea);
  useBackground_->setChecked(options_.UseBackground());

  pickColor_ = MakeButton(*this, kPickColorText, "IDC_PICK_COLOR", kIdcPickColor, units.Rect(98, 9, 36, 14));
  ok_ = MakeButton(*this, kOkText, "IDOK", kIdOk, units.Rect(20, 32, 48, 14));
  cancel_ = MakeButton(*this, kCancelText, "IDCANCEL", kIdCancel, units.Rect(78, 32, 48, 14));
  ok_->setDefault(true);

  connect(pickColor_, &QPushButton::clicked, this, &OptionsBox::PickColor);
  connect(ok_, &QPushButton::clicked, this, &OptionsBox::accept);
  connect(cancel_, &QPushButton::clicked, this, &OptionsBox::reject);
  useBackground_->setFocus();
}

void OptionsBox::accept() {
  // Stored before the base call ends the dialog, so code reacting to the acceptance already finds
  // the new mark.
  options_.SetUseBackground(useBackground_->isChecked());
  QDialog::accept();
}

void OptionsBox::PickColor() {
  // No value means the chooser was cancelled, and the old colour stays.
  if (const auto chosen = dialogs_.PickColor(*this, options_.Color())) options_.SetColor(*chosen);
}

}  // namespace pallimor::ui
