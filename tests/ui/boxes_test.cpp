// The three boxes: the progress box's keys, the options box's OK, Cancel and
// colour, the about box's texts and ways to close, and that no text of any
// box is cut off by its control.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include "ui/about_box.h"
#include "ui/dialog_units.h"
#include "ui/options_box.h"
#include "ui/progress_box.h"
#include "ui/progress_text.h"
#include "ui/qt_translations.h"
#include "ui/ui_texts.h"
#include "ui_harness.h"
#include "ui_suite.h"

using namespace pallimor;
using namespace pallimor::ui;
using namespace pallimor::ui::testkit;

// QTest keeps the values of a data table by their metatype, and optionsBox() has columns of
// optional colours. The macro specialises a Qt template, so it stands outside every namespace and
// ahead of the first addColumn that names the type.
Q_DECLARE_METATYPE(std::optional<pallimor::Rgb>)

namespace {

// The boxes built in these tests take their units from here, so the layouts that VerifyTextsFit()
// measures all derive from DialogFont().
DialogUnits Units() { return DialogUnits(DialogFont()); }

// Call it once the box is shown, as its callers do, so that the widths it reads are those on
// screen. A failing QVERIFY2 returns from this helper alone: the test is marked as failed, but the
// caller goes on with its next line.
void VerifyTextsFit(const QWidget& box) {
  for (const QLabel* label : box.findChildren<QLabel*>()) {
    // A label without text, such as the about box's icon, has nothing that could be cut off.
    if (label->text().isEmpty()) continue;
    QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->text()));
  }
  // The base class finds push buttons, check boxes and radio buttons in one search, at any depth
  // below the box.
  for (const QAbstractButton* button : box.findChildren<QAbstractButton*>()) {
    // A push button may be narrower than its roomy size hint, never than its
    // text; a check box needs its mark beside the text.
    const bool pushButton = qobject_cast<const QPushButton*>(button) != nullptr;
    const int needed = pushButton ? button->fontMetrics().horizontalAdvance(button->text()) : button->sizeHint().width();
    QVERIFY2(needed <= button->width(), qPrintable(button->text()));
  }
  // No two controls overlap.
  const QList<QWidget*> controls = box.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  // Starting j after i compares each pair once and no control with itself: three controls give
  // 0-1, 0-2 and 1-2. Direct children alone are taken because their geometries share the box's
  // coordinates; a nested control's would be relative to its own parent.
  for (qsizetype i = 0; i < controls.size(); ++i) {
    for (qsizetype j = i + 1; j < controls.size(); ++j) {
      // Rectangles intersect when they share a pixel, so controls that merely touch pass: one
      // covering x 0 to 49 and the next starting at x 50 do not overlap. The message names both by
      // object name.
      QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
               qPrintable(controls[i]->objectName() + QLatin1Char('/') + controls[j]->objectName()));
    }
  }
}

// The way optionsBox() ends the box. The data table carries the values as int, which spares the
// enum a metatype; the test casts them back for its switch.
enum class Finish { kOkClick, kCancelClick, kEnter, kEscape };

}  // namespace

// Exercises the boxes as real widgets: each test shows one over a fresh owner window, sends keys
// and clicks straight to its controls, and compares the visible texts and the option objects it
// was given. The boxes are locals of the test functions, so they are destroyed before cleanup()
// releases the owner. Choosers are answered by ScriptedDialogs, whose answers must be queued
// before the click that asks for them. The last test goes through the main window's menu instead,
// with a window harness of its own.
class BoxesTest : public QObject {
  Q_OBJECT

 private slots:
  // QTest calls this before each test function and again before each row of a data table, so no
  // row sees an owner used by another.
  void init() {
    owner_ = std::make_unique<QWidget>();
    owner_->resize(640, 480);
    owner_->show();
  }
  // Runs after a failed test too, so a QVERIFY that returned early leaves no window behind for the
  // next one.
  void cleanup() { owner_.reset(); }

  // QFontInfo describes the font the system really found, where QFont would only repeat the
  // request. A machine without the font therefore fails here, with the name of the substitute as
  // the message.
  void dialogFontIsTheJapaneseGothic() {
    const QFontInfo used(DialogFont());
    // The family may be reported by its Latin or its Japanese name, so either spelling is
    // accepted.
    QVERIFY2(used.family().contains(QStringLiteral("Gothic")) || used.family().contains(QString::fromUtf8("ゴシック")),
             qPrintable(used.family()));
    QCOMPARE(used.pointSize(), 9);
  }

  // Return, Enter, Esc and close() must neither stop the job nor hide the box; Space and a mouse
  // click on the button must each call the stop function.
  void progressBoxStopsOnlyFromItsButton() {
    int stops = 0;
    ProgressBox box(*owner_, Units(), QPoint(0, 0), [&stops] { ++stops; });
    box.show();
    QCOMPARE(box.windowTitle(), QStringLiteral("Process..."));
    QCOMPARE(box.text(), QStringLiteral("(---/---)"));
    QCOMPARE(box.stopButton().text(), QString::fromUtf8("処理中断"));
    // With neither hint set, the title bar offers no way to close the box that would bypass the
    // button.
    QVERIFY(!(box.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(box.windowFlags() & Qt::WindowSystemMenuHint));
    QVERIFY(!box.isModal());
    VerifyTextsFit(box);

    struct Press {
      QWidget* target;
      Qt::Key key;
    };
    // Each key goes to the box and to the button, since the keyboard focus may be on either.
    // Key_Return is the main key and Key_Enter the one on the number pad; they are separate codes
    // in Qt and need separate checks.
    for (const Press press : {Press{&box, Qt::Key_Return}, Press{&box, Qt::Key_Enter}, Press{&box, Qt::Key_Escape},
                              Press{&box.stopButton(), Qt::Key_Return}, Press{&box.stopButton(), Qt::Key_Enter},
                              Press{&box.stopButton(), Qt::Key_Escape}}) {
      QTest::keyClick(press.target, press.key);
      QCOMPARE(stops, 0);
      QVERIFY(box.isVisible());
    }
    // close() sends the same close event as a title bar would, and the box has to refuse it.
    box.close();
    QVERIFY(box.isVisible());
    QCOMPARE(stops, 0);

    QTest::keyClick(&box.stopButton(), Qt::Key_Space);
    QCOMPARE(stops, 1);
    // The second press counts as well, from 1 to 2: the first one neither closes the box nor
    // disables its button.
    QTest::mouseClick(&box.stopButton(), Qt::LeftButton);
    QCOMPARE(stops, 2);
  }

  // The word holds the image count in its high 16 bits and the current image, counted from 0, in
  // its low 16. So (12 << 16) | 11 gives "(011/012)", both padded to three digits. A low half of
  // 0xFFFF means that the analysis is still running, whatever the high half says, which leaves
  // 65534 as the largest image number. The widest text has 13 characters, 14 with a terminating
  // zero.
  void progressTextFormatsTheWord_data() {
    QTest::addColumn<quint32>("word");
    QTest::addColumn<QString>("text");
    QTest::newRow("analysing") << quint32{0xFFFF'FFFFu} << QString::fromUtf8("(解析中)");
    QTest::newRow("the low 16 bits alone decide") << quint32{0x0003'FFFFu} << QString::fromUtf8("(解析中)");
    QTest::newRow("first of three") << quint32{(3u << 16) | 0} << QStringLiteral("(000/003)");
    QTest::newRow("last of three") << quint32{(3u << 16) | 2} << QStringLiteral("(002/003)");
    QTest::newRow("last of twelve") << quint32{(12u << 16) | 11} << QStringLiteral("(011/012)");
    QTest::newRow("last of 383") << quint32{(383u << 16) | 382} << QStringLiteral("(382/383)");
    // The widest text still fits the 16-byte buffer.
    QTest::newRow("widest") << quint32{(65535u << 16) | 65534} << QStringLiteral("(65534/65535)");
  }

  // The buffer belongs to the caller, so it has to live until the text has been turned into a
  // QString and compared.
  void progressTextFormatsTheWord() {
    QFETCH(quint32, word);
    QFETCH(QString, text);
    ProgressTextBuffer buffer;
    QCOMPARE(ToQString(ProgressText(ProgressWord::FromRaw(word), buffer)), text);
  }

  // The rows separate two rules: the check box takes effect on OK or Enter and is dropped by
  // Cancel or Esc, while a confirmed colour takes effect at once and survives Cancel.
  void optionsBox_data() {
    QTest::addColumn<bool>("startOn");
    QTest::addColumn<bool>("toggle");
    QTest::addColumn<bool>("pick");  // press the colour button
    QTest::addColumn<std::optional<Rgb>>("picked");
    QTest::addColumn<int>("finish");
    QTest::addColumn<bool>("endOn");
    QTest::addColumn<std::optional<Rgb>>("endColor");  // nullopt: still white
    // In the "picked" column this stands for a cancelled chooser, in "endColor" for a colour left
    // white. Rows that do not press the colour button never use their "picked" value.
    const std::optional<Rgb> none;
    const std::optional<Rgb> blue = Rgb{0, 0, 255};
    QTest::newRow("marked, then OK") << false << true << false << none << int(Finish::kOkClick) << true << none;
    QTest::newRow("marked, then Enter") << false << true << false << none << int(Finish::kEnter) << true << none;
    QTest::newRow("unmarked, then OK") << true << true << false << none << int(Finish::kOkClick) << false << none;
    QTest::newRow("marked, then Cancel") << false << true << false << none << int(Finish::kCancelClick) << false
                                         << none;
    QTest::newRow("unmarked, then Esc") << true << true << false << none << int(Finish::kEscape) << true << none;
    QTest::newRow("colour chosen, then Cancel keeps the colour")
        << false << false << true << blue << int(Finish::kCancelClick) << false << blue;
    QTest::newRow("colour chooser cancelled keeps the old colour")
        << false << false << true << none << int(Finish::kOkClick) << false << none;
  }

  void optionsBox() {
    QFETCH(bool, startOn);
    QFETCH(bool, toggle);
    QFETCH(bool, pick);
    QFETCH(std::optional<Rgb>, picked);
    QFETCH(int, finish);
    QFETCH(bool, endOn);
    QFETCH(std::optional<Rgb>, endColor);
    BackgroundOptions options;
    options.SetUseBackground(startOn);
    ScriptedDialogs dialogs;
    // Queued for every row, even when the button is not pressed; the answer is then simply left
    // over.
    dialogs.colorAnswers.push_back(picked);

    OutputChoice output;
    OptionsBox box(*owner_, Units(), QPoint(0, 0), options, output, dialogs);
    box.show();
    QCOMPARE(box.windowTitle(), QString::fromUtf8("出力設定"));
    QVERIFY(!(box.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(box.useBackgroundBox().text(), QString::fromUtf8("背景色を考慮する"));
    QCOMPARE(box.useBackgroundBox().isChecked(), startOn);
    VerifyTextsFit(box);

    if (toggle) QTest::mouseClick(&box.useBackgroundBox(), Qt::LeftButton);
    if (pick) {
      // The scripted chooser answers during the click, so the result can be checked on the next
      // line without waiting.
      QTest::mouseClick(&box.pickColorButton(), Qt::LeftButton);
      QCOMPARE(dialogs.colorStarts.size(), std::size_t{1});
      // The chooser has to start from the current colour, which is white in a new
      // BackgroundOptions.
      QCOMPARE(dialogs.colorStarts[0], (Rgb{255, 255, 255}));
      // A confirmed colour applies at once.
      QCOMPARE(options.Color(), picked.value_or(Rgb{255, 255, 255}));
    }
    QCOMPARE(options.UseBackground(), startOn);  // nothing applies before OK

    switch (static_cast<Finish>(finish)) {
      case Finish::kOkClick: QTest::mouseClick(&box.okButton(), Qt::LeftButton); break;
      case Finish::kCancelClick: QTest::mouseClick(&box.cancelButton(), Qt::LeftButton); break;
      // The keys go to the check box, not to the box itself: it has no use for Return or Esc, so
      // they must travel on to the box and act there as OK and Cancel.
      case Finish::kEnter: QTest::keyClick(&box.useBackgroundBox(), Qt::Key_Return); break;
      case Finish::kEscape: QTest::keyClick(&box.useBackgroundBox(), Qt::Key_Escape); break;
    }
    QVERIFY(!box.isVisible());
    QCOMPARE(options.UseBackground(), endOn);
    QCOMPARE(options.Color(), endColor.value_or(Rgb{255, 255, 255}));
  }

  // The format and folder controls: shown from the choice, applied on OK
  // only; the folder button asks for a folder starting from the one shown,
  // the default button goes back to the program's own rule.
  void optionsBoxOutput_data() {
    QTest::addColumn<bool>("png");     // click PNG
    QTest::addColumn<QString>("folderSteps");  // p: pick (answered "<scratch>/picked"), c: pick cancelled, d: default
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("endFormat");
    QTest::addColumn<QString>("endFolder");  // "start", "default" or "picked"
    QTest::newRow("untouched, OK") << false << "" << true << int(ImageFormat::kBmp) << "start";
    QTest::newRow("PNG, OK") << true << "" << true << int(ImageFormat::kPng) << "start";
    QTest::newRow("PNG, Cancel") << true << "" << false << int(ImageFormat::kBmp) << "start";
    QTest::newRow("folder picked, OK") << false << "p" << true << int(ImageFormat::kBmp) << "picked";
    QTest::newRow("folder picked, Cancel") << false << "p" << false << int(ImageFormat::kBmp) << "start";
    QTest::newRow("folder dialog cancelled") << false << "c" << true << int(ImageFormat::kBmp) << "start";
    // After the default button the stored folder is empty, not the path on display; the program's
    // own rule is applied later from that empty value.
    QTest::newRow("picked, then default") << true << "pd" << true << int(ImageFormat::kPng) << "default";
  }

  void optionsBoxOutput() {
    QFETCH(bool, png);
    QFETCH(QString, folderSteps);
    QFETCH(bool, ok);
    QFETCH(int, endFormat);
    QFETCH(QString, endFolder);
    const pallimor::testkit::ScratchFolder scratch;
    // The stored folder ends with a separator, while the text field and the chooser show it
    // without one. The comparisons below chop that last character: "/tmp/x/start/" is shown as
    // "/tmp/x/start".
    const std::string start = scratch.AddFolder("start") + "/";
    const std::string picked = scratch.AddFolder("picked");
    BackgroundOptions options;
    OutputChoice output{ImageFormat::kBmp, start, std::string()};
    ScriptedDialogs dialogs;

    OptionsBox box(*owner_, Units(), QPoint(0, 0), options, output, dialogs);
    box.show();
    VerifyTextsFit(box);
    QVERIFY(box.bmpButton().isChecked());
    QCOMPARE(box.bmpButton().text(), QStringLiteral("BMP"));
    QCOMPARE(box.pngButton().text(), QStringLiteral("PNG"));
    QVERIFY(box.folderText().isReadOnly());
    QCOMPARE(box.folderText().text(), QDir::toNativeSeparators(QString::fromStdString(scratch / "start")));

    if (png) QTest::mouseClick(&box.pngButton(), Qt::LeftButton);
    // Follows what the field should show, always with its final separator. The step 'd' leaves it
    // alone, so 'd' comes last in a row's steps.
    std::string shown = start;
    for (const QChar step : folderSteps) {
      if (step == QLatin1Char('d')) {
        QTest::mouseClick(&box.defaultFolderButton(), Qt::LeftButton);
        // The default rule is displayed as the current folder, although the choice stores an empty
        // string for it.
        QCOMPARE(box.folderText().text(), QDir::toNativeSeparators(QDir::currentPath()));
        continue;
      }
      // An empty optional plays the user cancelling the chooser; the field must then keep the
      // folder it had.
      dialogs.outputFolderAnswers.push_back(step == QLatin1Char('p') ? std::optional(picked) : std::nullopt);
      QTest::mouseClick(&box.pickFolderButton(), Qt::LeftButton);
      // The chooser must open at the folder on display, including one picked earlier but not yet
      // confirmed with OK.
      QCOMPARE(dialogs.outputFolderStarts.back(),
               QDir::toNativeSeparators(QString::fromStdString(shown)).chopped(1).toStdString());
      // The chooser returns the folder without a final separator and the box adds one, which the
      // check of output.directory at the end relies on.
      if (step == QLatin1Char('p')) shown = picked + pallimor::testkit::kSeparator;
      QCOMPARE(box.folderText().text(), QDir::toNativeSeparators(QString::fromStdString(shown)).chopped(1));
    }
    QCOMPARE(output.format, ImageFormat::kBmp);  // nothing applies before OK
    QCOMPARE(output.directory, start);

    QTest::mouseClick(ok ? &box.okButton() : &box.cancelButton(), Qt::LeftButton);
    QVERIFY(!box.isVisible());
    QCOMPARE(int(output.format), endFormat);
    // Translates the table's word into the stored value: the picked folder with its separator, an
    // empty string for the default, or the untouched start folder.
    const std::string expected = endFolder == QStringLiteral("picked") ? picked + pallimor::testkit::kSeparator
                                 : endFolder == QStringLiteral("default") ? std::string()
                                                                         : start;
    QCOMPARE(output.directory, expected);
  }

  // Under an English interface every box shows the English texts, and
  // they fit their controls as the Japanese ones do.
  void boxesInEnglish() {
    // Has to come before the boxes are built, as they are expected to carry English texts from the
    // start.
    QTranslator* english = InstallTranslations(*QCoreApplication::instance(), UiLanguage::kEnglish);
    QVERIFY2(english != nullptr, "the embedded English translation did not load");
    // Runs on an early return from a failed check as well. A translator left installed would turn
    // the Japanese texts that other tests compare into English. Being declared ahead of the boxes,
    // it also runs after they are destroyed.
    const auto removeEnglish = qScopeGuard([english] {
      QCoreApplication::removeTranslator(english);
      delete english;
    });
    BackgroundOptions options;
    OutputChoice output;
    ScriptedDialogs dialogs;
    OptionsBox optionsBox(*owner_, Units(), QPoint(0, 0), options, output, dialogs);
    optionsBox.show();
    QCOMPARE(optionsBox.windowTitle(), QStringLiteral("Output settings"));
    QCOMPARE(optionsBox.useBackgroundBox().text(), QStringLiteral("Use bg colour"));
    QCOMPARE(optionsBox.pickColorButton().text(), QStringLiteral("Colour"));
    QCOMPARE(optionsBox.pickFolderButton().text(), QStringLiteral("Browse"));
    QCOMPARE(optionsBox.defaultFolderButton().text(), QStringLiteral("Default"));
    QCOMPARE(optionsBox.okButton().text(), QStringLiteral("Ok"));
    QStringList labels;
    for (const QLabel* label : optionsBox.findChildren<QLabel*>()) labels << label->text();
    // Sorted so that the comparison does not depend on the order in which the labels were created.
    // Comparing the whole list also catches an extra label or an untranslated one.
    labels.sort();
    QCOMPARE(labels, (QStringList{QStringLiteral("Folder"), QStringLiteral("Format")}));
    VerifyTextsFit(optionsBox);

    ProgressBox progressBox(*owner_, Units(), QPoint(0, 0), [] {});
    progressBox.show();
    QCOMPARE(progressBox.windowTitle(), QStringLiteral("Process..."));
    QCOMPARE(progressBox.stopButton().text(), QStringLiteral("Stop"));
    progressBox.SetText(Tr(kProgressAnalysingText));
    QCOMPARE(progressBox.text(), QStringLiteral("(analysing)"));
    VerifyTextsFit(progressBox);

    AboutBox aboutBox(*owner_, Units(), QPoint(0, 0));
    aboutBox.show();
    QCOMPARE(aboutBox.windowTitle(), QStringLiteral("Version information"));
    VerifyTextsFit(aboutBox);
  }

  void aboutBoxShowsNameAndVersion() {
    AboutBox box(*owner_, Units(), QPoint(0, 0));
    box.show();
    QCOMPARE(box.windowTitle(), QString::fromUtf8("ﾊﾞｰｼﾞｮﾝ情報"));
    // Unlike the progress and options boxes, this one may be closed from its title bar.
    QVERIFY(box.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(box.findChild<QLabel*>(QStringLiteral("NAME"))->text(), QStringLiteral("Pallimor BMP Converter"));
    const QString version = box.findChild<QLabel*>(QStringLiteral("VERSION"))->text();
    // The fixed start is 13 characters long, so a size above 14 asks for at least two more:
    // something inside the bracket and a character to close it.
    QVERIFY2(version.startsWith(QStringLiteral("Version0.10 (")) && version.size() > 14, qPrintable(version));
    QCOMPARE(box.findChild<QLabel*>(QStringLiteral("ICON"))->pixmap().size(), QSize(32, 32));
    VerifyTextsFit(box);
  }

  void aboutBoxCloses_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("OK") << 0;
    QTest::newRow("Esc") << 1;
    QTest::newRow("the close button") << 2;
    QTest::newRow("Enter") << 3;
  }

  // Four ways out, numbered as in the table; Enter and Esc go to the box itself, so they have to
  // work without the button being addressed.
  void aboutBoxCloses() {
    QFETCH(int, how);
    AboutBox box(*owner_, Units(), QPoint(0, 0));
    box.show();
    auto* ok = box.findChild<QPushButton*>(QStringLiteral("IDOK"));
    switch (how) {
      case 0: QTest::mouseClick(ok, Qt::LeftButton); break;
      case 1: QTest::keyClick(&box, Qt::Key_Escape); break;
      // Sends the close event that the title bar's button would cause.
      case 2: box.close(); break;
      default: QTest::keyClick(&box, Qt::Key_Return); break;
    }
    QVERIFY(!box.isVisible());
  }

  // The Option menu opens both boxes modally over the main window.
  void optionMenuOpensTheBoxes_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("box");
    QTest::newRow("Bgcolor") << kIdmBgcolor << "OPTBOX";
    QTest::newRow("Version") << kIdmVersion << "ABOUTBOX";
  }

  void optionMenuOpensTheBoxes() {
    QFETCH(int, command);
    QFETCH(QString, box);
    WindowHarness harness;
    // Set to true so that a box which opened unmarked and applied its state on Esc would be
    // noticed by the last check.
    harness.state().options.SetUseBackground(true);
    QString opened;
    // trigger() does not return while the modal box is open, so the check is queued beforehand and
    // runs in the box's own event loop. Its Esc ends that loop and lets trigger() return.
    QTimer::singleShot(0, &harness.window(), [&] {
      QWidget* modal = QApplication::activeModalWidget();
      // With no box open the name stays empty, and the comparison after trigger() reports it.
      if (modal == nullptr) return;
      opened = modal->objectName();
      QTest::keyClick(modal, Qt::Key_Escape);
    });
    harness.window().action(command)->trigger();
    QCOMPARE(opened, box);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(harness.state().options.UseBackground());
  }

 private:
  std::unique_ptr<QWidget> owner_;
};

PALLIMOR_UI_SUITE(BoxesTest, "boxes");
#include "boxes_test.moc"
