#pragma once
// What job control needs from the user interface. The desktop program
// implements it over Qt; the tests implement it with recorders. Every
// function here is called on the user-interface thread only: the worker
// reaches it through a HandOff (hand_off.h).

#include <optional>
#include <string>
#include <string_view>

namespace pallimor {

// Menu command ids of the main window.
inline constexpr int kIdmConvert = 201;
inline constexpr int kIdmFolder = 202;
inline constexpr int kIdmView = 203;
inline constexpr int kIdmExit = 204;
inline constexpr int kIdmBgcolor = 900;
inline constexpr int kIdmVersion = 901;

// Texts of the job windows.
inline constexpr std::string_view kOpenFilter = "Pallimorの画像ファイル";
inline constexpr std::string_view kOpenPattern = "*.GRP";
inline constexpr std::string_view kFolderPrompt = "フォルダを指定して下さい";
inline constexpr std::string_view kCannotReadText = "ファイルが読めません。";   // caption: the path
inline constexpr std::string_view kCannotWriteText = "ファイルが書けません。";
inline constexpr std::string_view kCannotWriteCaption = "File Status";
inline constexpr std::string_view kProgressInitial = "(---/---)";
inline constexpr std::string_view kProgressAnalysingText = "(解析中)";

class JobWindows {
 public:
  virtual ~JobWindows() = default;

  // Enables or greys Convert (201), Folder (202) and View (203).
  virtual void SetJobCommandsEnabled(bool enabled) = 0;

  // The modeless progress box "Process...", owned by the main window, with
  // the text "(---/---)" and the stop button "処理中断". Its stop button calls
  // BatchController::CancelJob().
  virtual void ShowProgressBox() = 0;
  virtual void SetProgressText(std::string_view text) = 0;
  virtual void DestroyProgressBox() = 0;

  // Uploads the preview canvas and repaints the preview.
  virtual void RefreshPreview() = 0;

  // A modal warning box with one OK button; returns when it is closed.
  virtual void ShowWarning(std::string_view text, std::string_view caption) = 0;

  // The open-file dialog (filter "Pallimorの画像ファイル", "*.GRP"); nullopt when
  // it ends without a file.
  virtual std::optional<std::string> AskOpenFile() = 0;

  // The folder dialog "フォルダを指定して下さい"; nullopt when cancelled.
  virtual std::optional<std::string> AskFolder() = 0;
};

}  // namespace pallimor
