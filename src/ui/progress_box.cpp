#include "ui/progress_box.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "ui/dialog_units.h"
#include "ui/ui_texts.h"

namespace pallimor::ui {

ProgressBox::ProgressBox(QWidget& owner, const DialogUnits& units, QPoint clientOrigin, std::function<void()> onStop)
    // A tool window: Qt closes every open menu when any other kind of
    // window appears, and a batch opens a box per archive.
    : QDialog(&owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      text_(new QLabel(ToQString(kProgressInitial), this)),
      stop_(new QPushButton(Tr(kStopButton), this)) {
  setObjectName(QStringLiteral("INFOBOX"));
  setWindowTitle(ToQString(kProgressCaption));
  setFont(DialogFont());
  setModal(false);
  // Appearing, the box takes neither the focus nor the active window: an
  // open menu stays open and typing goes on where it was. A click on the
  // box still activates it, so its button can then take the space bar.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(units.Size(87, 43));
  move(clientOrigin + units.Point(20, 6));

  text_->setObjectName(QStringLiteral("IDC_PROGRESS_TEXT"));
  text_->setProperty(kControlIdProperty, kIdcProgressText);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text_->setGeometry(units.Rect(28, 8, 50, 14));

  stop_->setObjectName(QStringLiteral("IDCANCEL"));
  stop_->setProperty(kControlIdProperty, kIdCancel);
  stop_->setGeometry(units.Rect(20, 24, 50, 14));
  // Enter on the button must not press it, so it is no default button.
  stop_->setAutoDefault(false);
  stop_->setDefault(false);
  connect(stop_, &QPushButton::clicked, this, [stop = std::move(onStop)] { stop(); });
  stop_->setFocus();
}

void ProgressBox::SetText(const QString& text) {
  text_->setText(text);
  emit textChanged(text);
}

QString ProgressBox::text() const { return text_->text(); }

void ProgressBox::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
    case Qt::Key_Escape:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void ProgressBox::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace pallimor::ui
