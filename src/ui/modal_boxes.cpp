#include "ui/modal_boxes.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace pallimor::ui {

void RejectModalBoxes() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog != nullptr && dialog->isVisible() && dialog->isModal()) dialog->reject();
  }
}

}  // namespace pallimor::ui
