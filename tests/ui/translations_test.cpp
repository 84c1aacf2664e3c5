// Qt's standard dialogs speak Japanese once the program has installed Qt's
// own translations, and the program's own texts stay exactly as they are;
// under an English interface both speak English. The Japanese words
// expected here are those of Qt's catalogue (Debian's
// qt6-translations-l10n), not of this program.

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include "ui/dialog_units.h"
#include "ui/options_box.h"
#include "ui/qt_translations.h"
#include "ui/qt_user_dialogs.h"
#include "ui/ui_texts.h"
#include "ui_harness.h"
#include "ui_suite.h"

using namespace pallimor;
using namespace pallimor::ui;

namespace {

// Gathers the button texts first, then the label texts, at any depth below the dialog, since
// findChildren() searches recursively. Texts held by other widgets, such as combo boxes or group
// boxes, are not in the list.
QStringList Texts(const QWidget& dialog) {
  QStringList texts;
  for (const QPushButton* button : dialog.findChildren<QPushButton*>()) texts << button->text();
  for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
  return texts;
}

}  // namespace

class TranslationsTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this before the first test, and a skip here skips every test of the class. The
  // translator stays installed from then on, so each test starts in Japanese and has to leave it
  // that way.
  void initTestCase() {
    japanese_ = InstallTranslations(*QCoreApplication::instance(), UiLanguage::kJapanese);
    if (japanese_ == nullptr) {
      QSKIP("Qt's Japanese translations (qtbase_ja.qm, Debian's qt6-translations-l10n) are not installed");
    }
  }

  // Only the language part of the locale counts: en_US, en_GB and plain en are English, while the
  // neutral C locale, German and Chinese are all expected to get the Japanese interface.
  void languageFollowsTheInterfaceLanguage_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("english");
    QTest::newRow("en_US") << "en_US" << true;
    QTest::newRow("en_GB") << "en_GB" << true;
    QTest::newRow("en") << "en" << true;
    QTest::newRow("ja_JP") << "ja_JP" << false;
    QTest::newRow("C") << "C" << false;
    QTest::newRow("de_DE") << "de_DE" << false;
    QTest::newRow("zh_CN") << "zh_CN" << false;
  }

  void languageFollowsTheInterfaceLanguage() {
    QFETCH(QString, locale);
    QFETCH(bool, english);
    QCOMPARE(LanguageOf(QLocale(locale)) == UiLanguage::kEnglish, english);
  }

  // In English, the program's texts and Qt's dialogs; Japanese again after.
  void englishWindowAndDialogs() {
    // Qt asks the translators from the newest to the oldest, so a Japanese one left in place would
    // still answer for texts the English one lacks. Removing it does not delete it, which lets the
    // same object be installed again below.
    QCoreApplication::removeTranslator(japanese_);
    QTranslator* english = InstallTranslations(*QCoreApplication::instance(), UiLanguage::kEnglish);
    QVERIFY(english != nullptr);
    {
      // The block ends the lives of the English window and dialog before the translators are
      // exchanged again.
      ui::testkit::WindowHarness harness;
      // Nothing writes this file, so the conversion must end in exactly one warning, whose text is
      // then compared.
      harness.dialogs().openAnswers.push_back(harness.Path("absent.GRP"));
      harness.window().action(kIdmConvert)->trigger();
      QVERIFY(harness.WaitUntilIdle());
      QCOMPARE(harness.dialogs().warnings.size(), std::size_t{1});
      QCOMPARE(harness.dialogs().warnings[0].text, std::string("The file cannot be read."));
      QCOMPARE(harness.window().windowTitle(), QStringLiteral("Pallimor Converter"));
      QCOMPARE(Tr(kPackNotesCaption), QStringLiteral("Pack notes"));

      QFileDialog dialog;
      // A native dialog would have no Qt buttons and labels for Texts() to find.
      dialog.setOption(QFileDialog::DontUseNativeDialog);
      const QStringList texts = Texts(dialog);
      QVERIFY2(texts.contains(QStringLiteral("Cancel")), qPrintable(texts.join(u'|')));
      QVERIFY2(!texts.contains(QStringLiteral("キャンセル")), qPrintable(texts.join(u'|')));
    }
    QCoreApplication::removeTranslator(english);
    delete english;
    QCoreApplication::installTranslator(japanese_);
    // Tr() looks the text up at each call: the caption that gave "Pack notes" inside the block is
    // Japanese again here, with nothing rebuilt.
    QCOMPARE(Tr(kCannotReadText), QStringLiteral("ファイルが読めません。"));
    QCOMPARE(Tr(kPackNotesCaption), QStringLiteral("パックの注意"));
  }

  void fileDialogIsJapanese() {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QStringList texts = Texts(dialog);
    QVERIFY2(texts.contains(QStringLiteral("キャンセル")), qPrintable(texts.join(u'|')));
    QVERIFY2(!texts.contains(QStringLiteral("Cancel")), qPrintable(texts.join(u'|')));
    // This one is a label and not a button, so the check covers both kinds of widget that Texts()
    // reads.
    QVERIFY2(!texts.contains(QStringLiteral("Look in:")), qPrintable(texts.join(u'|')));
  }

  void colorChooserIsJapanese() {
    QColorDialog dialog;
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("色を選択"));
    const QStringList texts = Texts(dialog);
    // text() returns the mnemonic marker too, so "(&B)" belongs to the expected string.
    QVERIFY2(texts.contains(QStringLiteral("基本カラー(&B)")), qPrintable(texts.join(u'|')));
    QVERIFY2(texts.contains(QStringLiteral("キャンセル")), qPrintable(texts.join(u'|')));
  }

  // PickColor() blocks in the dialog's own event loop, so the checks are queued beforehand with a
  // timer and run inside that loop. Rejecting the dialog at the end is what lets PickColor()
  // return.
  void theCustomColourButtonIsStillFoundAndDisabled() {
    QWidget owner;
    QPushButton* addButton = nullptr;
    QTimer::singleShot(0, &owner, [&] {
      auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog != nullptr);
      for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("カスタムカラーに追加(&A)")) addButton = button;
      }
      QVERIFY(addButton != nullptr);
      QVERIFY(!addButton->isEnabled());
      dialog->reject();
    });
    QtUserDialogs().PickColor(owner, Rgb{255, 255, 255});
    // A failed QVERIFY in the lambda leaves only the lambda, and a lambda that never ran reports
    // nothing, so the result is checked once more here. The dialog may be gone by now: the pointer
    // is compared, not followed.
    QVERIFY(addButton != nullptr);
  }

  // Runs with the Japanese translator installed. The "Cancel" of the options box must stay English
  // even though Qt's own dialogs show the same word as "キャンセル", and the menus must equal their
  // constants.
  void theProgramsOwnTextsStayAsTheyAre() {
    ui::testkit::WindowHarness harness;
    MainWindow& window = harness.window();
    QStringList menus;
    for (QAction* menu : window.menuBar()->actions()) menus << menu->text();
    QCOMPARE(menus, (QStringList{ToQString(kFileMenu), ToQString(kOptionMenu)}));

    OptionsBox box(window, DialogUnits(DialogFont()), QPoint(), harness.state().options, harness.state().output,
                   harness.dialogs());
    // The buttons are looked up by object name, which does not change with the language.
    QCOMPARE(box.findChild<QPushButton*>(QStringLiteral("IDOK"))->text(), QStringLiteral("Ok"));
    QCOMPARE(box.findChild<QPushButton*>(QStringLiteral("IDCANCEL"))->text(), QStringLiteral("Cancel"));
    QCOMPARE(box.windowTitle(), QStringLiteral("出力設定"));
  }

 private:
  // Null until initTestCase() has run, and still null when the catalogue is not installed.
  QTranslator* japanese_ = nullptr;
};

// Registration happens while statics are initialised, before main() looks up the name given to
// -suite. The name has to be unique among the suites, as the map keeps the first entry for a name.
PALLIMOR_UI_SUITE(TranslationsTest, "translations");
#include "translations_test.moc"
