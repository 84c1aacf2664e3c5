#pragma once
// The options box "出力設定": whether partly transparent colours are
// composited over the background colour, and the button that picks that
// colour; below them the format of the image files (BMP or PNG) and their
// folder (the program's own rule, or one the user picks). A picked colour
// applies at once and stays even when the box is then cancelled; the check
// box's mark, the format and the folder apply only on OK.

#include <QDialog>
#include <QPoint>
#include <string>

#include "jobs/output_choice.h"
#include "output/background.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pallimor::ui {

class DialogUnits;
class UserDialogs;

class OptionsBox final : public QDialog {
  Q_OBJECT

 public:
  OptionsBox(QWidget& owner, const DialogUnits& units, QPoint clientOrigin, BackgroundOptions& options,
             OutputChoice& output, UserDialogs& dialogs);

  QCheckBox& useBackgroundBox() const { return *useBackground_; }
  QPushButton& pickColorButton() const { return *pickColor_; }
  QRadioButton& bmpButton() const { return *bmp_; }
  QRadioButton& pngButton() const { return *png_; }
  QLineEdit& folderText() const { return *folderText_; }
  QPushButton& pickFolderButton() const { return *pickFolder_; }
  QPushButton& defaultFolderButton() const { return *defaultFolder_; }
  QPushButton& okButton() const { return *ok_; }
  QPushButton& cancelButton() const { return *cancel_; }

  // How the box shows an output folder: its full path in the system's
  // spelling (the empty folder is the current one).
  static QString FolderShown(const std::string& directory);

 public slots:
  void accept() override;

 private:
  void PickColor();
  void PickFolder();
  void ShowFolder(std::string directory);

  BackgroundOptions& options_;
  OutputChoice& output_;
  UserDialogs& dialogs_;
  std::string folder_;  // the folder shown, applied on OK
  QCheckBox* useBackground_;
  QPushButton* pickColor_;
  QRadioButton* bmp_;
  QRadioButton* png_;
  QLineEdit* folderText_;
  QPushButton* pickFolder_;
  QPushButton* defaultFolder_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace pallimor::ui
