#pragma once
// Qt's own Japanese texts for its standard dialogs and buttons (the file
// dialog, the folder chooser, the colour chooser, the message boxes), so
// that nothing of a Japanese program speaks English. The program's own
// texts are its own and are not translated.

class QCoreApplication;

namespace pallimor::ui {

// Loads "qtbase_ja" (Debian's qt6-translations-l10n) from the program's
// resources, where the Windows build embeds it, or else from Qt's
// translations folder, and installs it in `application`. Returns false,
// leaving Qt's English texts, when the translations are not installed.
// Dates and sizes (in the file dialog) keep the user's own locale.
bool InstallQtTranslations(QCoreApplication& application);

}  // namespace pallimor::ui
