#include "ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

namespace pallimor::ui {

UiLanguage LanguageOf(const QLocale& locale) {
  const QStringList languages = locale.uiLanguages();
  if (languages.isEmpty()) return UiLanguage::kJapanese;
  return QLocale(languages.front()).language() == QLocale::English ? UiLanguage::kEnglish : UiLanguage::kJapanese;
}

QTranslator* InstallTranslations(QCoreApplication& application, UiLanguage language) {
  // Owned by the application, so it lives as long as the texts are asked for.
  auto* translator = new QTranslator(&application);
  // Qt's own texts come from inside the program where the build put them
  // (Windows has no folder of Qt translations), else from the installed Qt's.
  const auto loadQt = [&](const QString& folder) {
    return translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                            folder);
  };
  const bool loaded = language == UiLanguage::kEnglish
                          ? translator->load(QStringLiteral(":/translations/pallimor_en.qm"))
                          : loadQt(QStringLiteral(":/translations")) ||
                                loadQt(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  if (!loaded || !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace pallimor::ui
