#include "ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace pallimor::ui {

bool InstallQtTranslations(QCoreApplication& application) {
  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  // Owned by the application, so it lives as long as the texts are asked for.
  auto* translator = new QTranslator(&application);
  // Inside the program where the build put them there (Windows has no
  // folder of Qt translations), else the installed Qt's.
  const auto load = [&](const QString& folder) {
    return translator->load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"), folder);
  };
  if (!load(QStringLiteral(":/translations")) && !load(QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace pallimor::ui
