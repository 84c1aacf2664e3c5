#pragma once
// Captions, control texts, messages, menu command ids and control ids of the
// desktop program's windows. Job control names events; these are the words
// and ids the windows show them with. The texts marked QT_TRANSLATE_NOOP
// are shown through Tr(): in English under an English locale
// (resources/translations/pallimor_en.ts), as written here under any other.

#include <QCoreApplication>
#include <QString>
#include <string_view>

namespace pallimor::ui {

inline constexpr std::string_view kMainTitle = "Pallimor Converter";

inline constexpr std::string_view kFileMenu = "&File";
inline constexpr std::string_view kConvertItem = "&Convert";
inline constexpr std::string_view kFolderItem = "&Folder";
inline constexpr std::string_view kViewItem = "&View";
inline constexpr std::string_view kUnpackItem = "&Unpack";
inline constexpr std::string_view kPackItem = "&Pack";
inline constexpr std::string_view kExitItem = "E&xit";
inline constexpr std::string_view kOptionMenu = "&Option";
inline constexpr std::string_view kBgcolorItem = "&Bgcolor";
inline constexpr std::string_view kVersionItem = "&Version";

// Menu command ids of the main window.
inline constexpr int kIdmConvert = 201;
inline constexpr int kIdmFolder = 202;
inline constexpr int kIdmView = 203;
inline constexpr int kIdmExit = 204;
inline constexpr int kIdmUnpack = 205;
inline constexpr int kIdmPack = 206;
inline constexpr int kIdmBgcolor = 900;
inline constexpr int kIdmVersion = 901;

// The open-file dialog of Convert and View, and the folder dialog of Folder.
inline constexpr std::string_view kOpenFilter = QT_TRANSLATE_NOOP("pallimor", "Pallimorの画像ファイル");
inline constexpr std::string_view kOpenPattern = "*.GRP";
inline constexpr std::string_view kFolderPrompt = QT_TRANSLATE_NOOP("pallimor", "フォルダを指定して下さい");

// The caption while browsing: the archive's file name, the image's number
// from 1 and the archive's image count ("SCENE.GRP 2/3").
inline constexpr std::string_view kBrowseCaption = "%1 %2/%3";

// Unpack and pack: the question before replacing what a path holds (%1 is
// the path), and the caption of a refusal, whose text is grpconv's line.
inline constexpr std::string_view kReplaceText = QT_TRANSLATE_NOOP("pallimor", "%1 は既にあります。置き換えますか?");
inline constexpr std::string_view kEditCaption = "Pallimor Converter";
// The caption of the one warning that shows a pack's notes after it wrote
// its archive, grpconv's warning lines, one a line.
inline constexpr std::string_view kPackNotesCaption = QT_TRANSLATE_NOOP("pallimor", "パックの注意");

// The warnings of a job: an archive that cannot be read (the caption is its
// path), an output file that cannot be written.
inline constexpr std::string_view kCannotReadText = QT_TRANSLATE_NOOP("pallimor", "ファイルが読めません。");
inline constexpr std::string_view kCannotWriteText = QT_TRANSLATE_NOOP("pallimor", "ファイルが書けません。");
inline constexpr std::string_view kCannotWriteCaption = "File Status";

// Progress box "INFOBOX".
inline constexpr std::string_view kProgressCaption = "Process...";
inline constexpr std::string_view kStopButton = QT_TRANSLATE_NOOP("pallimor", "処理中断");
inline constexpr std::string_view kProgressInitial = "(---/---)";
inline constexpr std::string_view kProgressAnalysingText = QT_TRANSLATE_NOOP("pallimor", "(解析中)");

// Options box "OPTBOX".
inline constexpr std::string_view kOptionsCaption = QT_TRANSLATE_NOOP("pallimor", "出力設定");
inline constexpr std::string_view kUseBgcolorText = QT_TRANSLATE_NOOP("pallimor", "背景色を考慮する");
inline constexpr std::string_view kPickColorText = QT_TRANSLATE_NOOP("pallimor", "色指定");
inline constexpr std::string_view kFormatLabel = QT_TRANSLATE_NOOP("pallimor", "出力形式");
inline constexpr std::string_view kFormatBmpText = "BMP";
inline constexpr std::string_view kFormatPngText = "PNG";
inline constexpr std::string_view kFolderLabel = QT_TRANSLATE_NOOP("pallimor", "出力先");
inline constexpr std::string_view kPickFolderText = QT_TRANSLATE_NOOP("pallimor", "参照...");
inline constexpr std::string_view kDefaultFolderText = QT_TRANSLATE_NOOP("pallimor", "既定");
inline constexpr std::string_view kOutputFolderPrompt = QT_TRANSLATE_NOOP("pallimor", "出力先のフォルダを指定して下さい");
inline constexpr std::string_view kOkText = "Ok";
inline constexpr std::string_view kCancelText = "Cancel";

// About box "ABOUTBOX".
inline constexpr std::string_view kAboutCaption = QT_TRANSLATE_NOOP("pallimor", "ﾊﾞｰｼﾞｮﾝ情報");
inline constexpr std::string_view kAboutName = "Pallimor BMP Converter";
inline constexpr std::string_view kAboutVersionPrefix = "Version0.10";
inline constexpr std::string_view kAboutOkText = "OK";

// Shown when a drop or the Folder command finds archives that the pending
// list cannot take (a path too long, or the list full); %1 is their count.
inline constexpr std::string_view kUnlistedText = QT_TRANSLATE_NOOP("pallimor", "%1 個のファイルは一覧に入りきらないため変換されません。");
inline constexpr std::string_view kUnlistedCaption = "Pallimor Converter";

// Control ids, kept on the widgets as the property "controlId".
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdcUseBgcolor = 302;
inline constexpr int kIdcPickColor = 303;
inline constexpr int kIdcFormatBmp = 304;
inline constexpr int kIdcFormatPng = 305;
inline constexpr int kIdcOutputFolder = 306;
inline constexpr int kIdcPickFolder = 307;
inline constexpr int kIdcDefaultFolder = 308;
inline constexpr int kIdcProgressText = 450;
inline constexpr const char* kControlIdProperty = "controlId";

inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One of the marked texts above (each ends with a NUL, as a literal does)
// in the language of the installed translation.
inline constexpr const char* kTranslationContext = "pallimor";
inline QString Tr(std::string_view markedText) {
  return QCoreApplication::translate(kTranslationContext, markedText.data());
}

}  // namespace pallimor::ui
