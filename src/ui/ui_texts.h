#pragma once
// Captions, control texts and control ids of the desktop program's windows.
// The texts of the job windows are in jobs/job_windows.h.

#include <QString>
#include <string_view>

namespace pallimor::ui {

inline constexpr std::string_view kMainTitle = "Pallimor Converter";

inline constexpr std::string_view kFileMenu = "&File";
inline constexpr std::string_view kConvertItem = "&Convert";
inline constexpr std::string_view kFolderItem = "&Folder";
inline constexpr std::string_view kViewItem = "&View";
inline constexpr std::string_view kExitItem = "E&xit";
inline constexpr std::string_view kOptionMenu = "&Option";
inline constexpr std::string_view kBgcolorItem = "&Bgcolor";
inline constexpr std::string_view kVersionItem = "&Version";

// Progress box "INFOBOX".
inline constexpr std::string_view kProgressCaption = "Process...";
inline constexpr std::string_view kStopButton = "処理中断";

// Options box "OPTBOX".
inline constexpr std::string_view kOptionsCaption = "出力設定";
inline constexpr std::string_view kUseBgcolorText = "背景色を考慮する";
inline constexpr std::string_view kPickColorText = "色指定";
inline constexpr std::string_view kOkText = "Ok";
inline constexpr std::string_view kCancelText = "Cancel";

// About box "ABOUTBOX".
inline constexpr std::string_view kAboutCaption = "ﾊﾞｰｼﾞｮﾝ情報";
inline constexpr std::string_view kAboutName = "Pallimor BMP Converter";
inline constexpr std::string_view kAboutVersionPrefix = "Version0.10";
inline constexpr std::string_view kAboutOkText = "OK";

// Shown when a drop or the Folder command finds archives that the pending
// list cannot take (a path too long, or the list full); %1 is their count.
inline constexpr std::string_view kUnlistedText = "%1 個のファイルは一覧に入りきらないため変換されません。";
inline constexpr std::string_view kUnlistedCaption = "Pallimor Converter";

// Control ids, kept on the widgets as the property "controlId".
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdcUseBgcolor = 302;
inline constexpr int kIdcPickColor = 303;
inline constexpr int kIdcProgressText = 450;
inline constexpr const char* kControlIdProperty = "controlId";

inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace pallimor::ui
