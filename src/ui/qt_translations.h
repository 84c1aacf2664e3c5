#pragma once
// The language of the program's texts and of Qt's standard dialogs (the
// file dialog, the folder chooser, the colour chooser, the message boxes).
// Japanese is the program's own: its texts are written in it, and Qt's
// Japanese catalogue is installed so that nothing of it speaks English.
// Under an English user interface the program's English translation
// (embedded, made from resources/translations/pallimor_en.ts) is installed
// instead, and Qt keeps its own English texts.

#include <QLocale>

class QCoreApplication;
class QTranslator;

namespace pallimor::ui {

enum class UiLanguage : unsigned char { kJapanese, kEnglish };

// English when the first of the locale's interface languages (on Linux
// LANGUAGE, LC_ALL, LC_MESSAGES or LANG; on Windows the display language)
// is English; Japanese for Japanese, "C" and every other language.
UiLanguage LanguageOf(const QLocale& locale);

// Installs in `application` the translation of `language`: Qt's "qtbase_ja"
// (Debian's qt6-translations-l10n) for Japanese, from the program's
// resources where the Windows build embeds it, else from Qt's translations
// folder; the program's embedded English texts for English. Returns the
// translator, owned by the application, or null (nothing installed) when
// it cannot be loaded. Dates and sizes (in the file dialog) keep the
// user's own locale.
QTranslator* InstallTranslations(QCoreApplication& application, UiLanguage language);

// InstallTranslations(application, UiLanguage::kJapanese) succeeded.
inline bool InstallQtTranslations(QCoreApplication& application) {
  return InstallTranslations(application, UiLanguage::kJapanese) != nullptr;
}

}  // namespace pallimor::ui
