/*
 * Builds a fixed-size modal dialog with an icon, two lines of text and a default button, placed
 * relative to the corner its caller passes in. Positions go through DialogUnits, so the layout
 * follows the dialog font, and the controls are children of the dialog, which deletes them.
 */
#include "ui/about_box.h"

#include <QLabel>
#include <QPushButton>

#include "ui/dialog_units.h"
#include "ui/program_icon.h"
#include "ui/ui_texts.h"

#ifndef PALLIMOR_VERSION
#error "PALLIMOR_VERSION must name the program's version"
#endif

namespace pallimor::ui {

QString AboutVersionLine() {
  // The macro has to be a string literal: built with "1.2", the line ends in " (1.2)".
  return ToQString(kAboutVersionPrefix) + QStringLiteral(" (") + QStringLiteral(PALLIMOR_VERSION) + QStringLiteral(")");
}

namespace {

QLabel* MakeText(QDialog& box, const QString& text, QRect geometry) {
  auto* label = new QLabel(text, &box);
  label->setGeometry(geometry);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

}  // namespace

AboutBox::AboutBox(QWidget& owner, const DialogUnits& units, QPoint clientOrigin)
    : QDialog(&owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("ABOUTBOX"));
  setWindowTitle(Tr(kAboutCaption));
  setFont(DialogFont());
  setModal(true);
  setFixedSize(units.Size(176, 44));
  move(clientOrigin + units.Point(20, 6));

  // An icon control shows the icon at its own size from the given corner.
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("ICON"));
  icon->setPixmap(ProgramIcon().pixmap(32, 32));
  // Only the corner scales with the font. The size stays in pixels to match the 32 x 32 pixmap, so
  // units.Rect would not fit here.
  icon->setGeometry(QRect(units.Point(3, 2), QSize(32, 32)));

  MakeText(*this, ToQString(kAboutName), units.Rect(28, 4, 140, 8))->setObjectName(QStringLiteral("NAME"));
  MakeText(*this, AboutVersionLine(), units.Rect(56, 14, 108, 8))->setObjectName(QStringLiteral("VERSION"));

  auto* ok = new QPushButton(ToQString(kAboutOkText), this);
  ok->setObjectName(QStringLiteral("IDOK"));
  ok->setProperty(kControlIdProperty, kIdOk);
  ok->setGeometry(units.Rect(112, 26, 50, 14));
  // As the default button it also answers Enter.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &AboutBox::accept);
}

}  // namespace pallimor::ui
