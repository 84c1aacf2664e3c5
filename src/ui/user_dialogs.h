#pragma once
// The modal dialogs the program asks the user through. The desktop program
// shows Qt's dialogs (QtUserDialogs); the tests answer them from a script.
// Called on the user-interface thread only.

#include <optional>
#include <string>
#include <string_view>

#include "output/background.h"

class QWidget;

namespace pallimor::ui {

class UserDialogs {
 public:
  virtual ~UserDialogs() = default;

  // An existing archive to open; nullopt when the dialog ends without one.
  virtual std::optional<std::string> AskOpenFile(QWidget& owner) = 0;
  // A folder to search; nullopt when cancelled.
  virtual std::optional<std::string> AskFolder(QWidget& owner) = 0;
  // The folder for the image files, starting in `start` (a full path);
  // nullopt when cancelled.
  virtual std::optional<std::string> AskOutputFolder(QWidget& owner, const std::string& start) = 0;
  // A question with Yes and No (No the default); true for Yes.
  virtual bool AskYesNo(QWidget& owner, std::string_view text, std::string_view caption) = 0;
  // A warning with one OK button; returns once it is closed.
  virtual void ShowWarning(QWidget& owner, std::string_view text, std::string_view caption) = 0;
  // The colour chooser, starting from `start`; nullopt when cancelled.
  virtual std::optional<Rgb> PickColor(QWidget& owner, Rgb start) = 0;
};

}  // namespace pallimor::ui
