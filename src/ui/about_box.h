#pragma once
// The about box "ﾊﾞｰｼﾞｮﾝ情報": the icon, the program's name and its version.
// OK, Esc and the close button close it.

#include <QDialog>
#include <QPoint>
#include <QString>

namespace pallimor::ui {

class DialogUnits;

// "Version0.10" followed by the version this program was built as.
QString AboutVersionLine();

class AboutBox final : public QDialog {
  Q_OBJECT

 public:
  AboutBox(QWidget& owner, const DialogUnits& units, QPoint clientOrigin);
};

}  // namespace pallimor::ui
