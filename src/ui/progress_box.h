#pragma once
// The modeless progress box "Process..." that a running job shows: the
// progress text and the stop button "処理中断". Only the button stops the
// job, clicked or pressed with the space bar; Enter, Esc and a close
// request from the window manager do nothing.

#include <QDialog>
#include <QPoint>
#include <functional>

class QLabel;
class QPushButton;

namespace pallimor::ui {

class DialogUnits;

class ProgressBox final : public QDialog {
  Q_OBJECT

 public:
  // `clientOrigin`: the owner's client area in screen coordinates, which the
  // box is placed against.
  ProgressBox(QWidget& owner, const DialogUnits& units, QPoint clientOrigin, std::function<void()> onStop);

  void SetText(const QString& text);
  QString text() const;
  QPushButton& stopButton() const { return *stop_; }

 public slots:
  void reject() override {}

 signals:
  void textChanged(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* text_;
  QPushButton* stop_;
};

}  // namespace pallimor::ui
