#include "ui/modal_boxes.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <vector>

namespace pallimor::ui {

void RejectModalBoxes() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog != nullptr && dialog->isVisible() && dialog->isModal()) dialog->reject();
  }
}

void RaiseModalBoxes() {
  // Each modal box is owned by the one it was opened from (the colour
  // chooser by the options box): the chain from the innermost box down.
  std::vector<QWidget*> chain;
  for (QWidget* box = QApplication::activeModalWidget(); box != nullptr;
       box = box->parentWidget() != nullptr ? box->parentWidget()->window() : nullptr) {
    if (box->isVisible() && box->isModal()) chain.push_back(box);
  }
  for (auto box = chain.rbegin(); box != chain.rend(); ++box) (*box)->raise();
}

}  // namespace pallimor::ui
