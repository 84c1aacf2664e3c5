#pragma once
// The user's dialogs as Qt shows them: file and folder dialogs, the warning
// message box and the colour chooser.

#include "ui/user_dialogs.h"

namespace pallimor::ui {

class QtUserDialogs final : public UserDialogs {
 public:
  std::optional<std::string> AskOpenFile(QWidget& owner) override;
  std::optional<std::string> AskFolder(QWidget& owner) override;
  std::optional<std::string> AskOutputFolder(QWidget& owner, const std::string& start) override;
  bool AskYesNo(QWidget& owner, std::string_view text, std::string_view caption) override;
  void ShowWarning(QWidget& owner, std::string_view text, std::string_view caption) override;
  std::optional<Rgb> PickColor(QWidget& owner, Rgb start) override;
};

}  // namespace pallimor::ui
