#pragma once
// The options box "出力設定": whether partly transparent colours are
// composited over the background colour, and the button that picks that
// colour. A picked colour applies at once and stays even when the box is
// then cancelled; the check box's mark applies only on OK.

#include <QDialog>
#include <QPoint>

#include "output/background.h"

class QCheckBox;
class QPushButton;

namespace pallimor::ui {

class DialogUnits;
class UserDialogs;

class OptionsBox final : public QDialog {
  Q_OBJECT

 public:
  OptionsBox(QWidget& owner, const DialogUnits& units, QPoint clientOrigin, BackgroundOptions& options,
             UserDialogs& dialogs);

  QCheckBox& useBackgroundBox() const { return *useBackground_; }
  QPushButton& pickColorButton() const { return *pickColor_; }
  QPushButton& okButton() const { return *ok_; }
  QPushButton& cancelButton() const { return *cancel_; }

 public slots:
  void accept() override;

 private:
  void PickColor();

  BackgroundOptions& options_;
  UserDialogs& dialogs_;
  QCheckBox* useBackground_;
  QPushButton* pickColor_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace pallimor::ui
