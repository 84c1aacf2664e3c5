// The main window over the real job control: its menu, its frame, the
// commands through answered dialogs, drops, the progress box while a job
// runs, the preview's pixels, and closing during a job.

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>

#include "support/files.h"
#include "ui/preview_widget.h"
#include "ui/progress_box.h"
#include "ui/qt_user_dialogs.h"
#include "ui/ui_texts.h"
#include "ui_harness.h"

using namespace pallimor;
using namespace pallimor::ui;
using namespace pallimor::ui::testkit;

namespace {

// Every progress text shown, and whether the job commands were greyed then.
struct ProgressLog {
  explicit ProgressLog(MainWindow& window) {
    QObject::connect(&window, &MainWindow::progressTextChanged, &window, [this, &window](const QString& text) {
      texts << text;
      for (const int id : {kIdmConvert, kIdmFolder, kIdmView}) {
        if (window.action(id)->isEnabled()) commandsEnabledDuringJob = true;
      }
      if (onText) onText(text);
    });
    QObject::connect(&window, &MainWindow::previewRefreshed, &window, [this] { ++refreshes; });
  }
  QStringList Counts() const {
    QStringList counts;
    for (const QString& text : texts) {
      if (text.size() == 9 && text[4] == QLatin1Char('/') && text[1].isDigit()) counts << text;
    }
    return counts;
  }

  QStringList texts;
  int refreshes = 0;
  bool commandsEnabledDuringJob = false;
  std::function<void(const QString&)> onText;
};

bool SendDrop(QWidget& target, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  const QPoint at(320, 240);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &drop);
  return drop.isAccepted();
}

QUrl File(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

bool AllCommandsEnabled(MainWindow& window) {
  for (const int id : {kIdmConvert, kIdmFolder, kIdmView, kIdmExit, kIdmBgcolor, kIdmVersion}) {
    if (!window.action(id)->isEnabled()) return false;
  }
  return true;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void menuItemsCarryTheirIdsAndNoShortcuts() {
    WindowHarness harness;
    MainWindow& window = harness.window();
    const QList<QAction*> menus = window.menuBar()->actions();
    QCOMPARE(menus.size(), 2);
    QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
    QCOMPARE(menus[1]->text(), QStringLiteral("&Option"));

    struct Item {
      int id;  // 0: a separator
      const char* text;
      const char* name;
    };
    const std::vector<std::vector<Item>> expected = {
        {{kIdmConvert, "&Convert", "IDM_CONVERT"},
         {kIdmFolder, "&Folder", "IDM_FOLDER"},
         {kIdmView, "&View", "IDM_VIEW"},
         {0, "", ""},
         {kIdmExit, "E&xit", "IDM_EXIT"}},
        {{kIdmBgcolor, "&Bgcolor", "IDM_BGCOLOR"}, {kIdmVersion, "&Version", "IDM_VERSION"}},
    };
    for (std::size_t m = 0; m < expected.size(); ++m) {
      const QList<QAction*> items = menus[static_cast<qsizetype>(m)]->menu()->actions();
      QCOMPARE(items.size(), static_cast<qsizetype>(expected[m].size()));
      for (std::size_t i = 0; i < expected[m].size(); ++i) {
        const Item& item = expected[m][i];
        QAction* action = items[static_cast<qsizetype>(i)];
        QCOMPARE(action->isSeparator(), item.id == 0);
        if (item.id == 0) continue;
        QCOMPARE(action->data().toInt(), item.id);
        QCOMPARE(action->text(), QString::fromLatin1(item.text));
        QCOMPARE(action->objectName(), QString::fromLatin1(item.name));
        QCOMPARE(window.action(item.id), action);
        QVERIFY(action->shortcuts().isEmpty());
        QVERIFY(action->isEnabled());
        QVERIFY(!action->isCheckable());
      }
    }
  }

  void windowIsFixedWithA640By480BlackClientArea() {
    WindowHarness harness;
    MainWindow& window = harness.window();
    QCOMPARE(window.windowTitle(), QStringLiteral("Pallimor Converter"));
    PreviewWidget& preview = harness.window().preview();
    QCOMPARE(preview.size(), QSize(640, 480));
    QCOMPARE(preview.mapTo(&window, QPoint(0, 0)), QPoint(0, window.menuBar()->height()));
    QCOMPARE(window.size(), QSize(640, window.menuBar()->height() + 480));
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(window.acceptDrops());
    const QList<QSize> iconSizes = window.windowIcon().availableSizes();
    QVERIFY(iconSizes.contains(QSize(16, 16)));
    QVERIFY(iconSizes.contains(QSize(32, 32)));

    const QImage shown = preview.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), QSize(640, 480));
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) QCOMPARE(shown.pixel(x, y), qRgb(0, 0, 0));
    }
  }

  void dialogCommands_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("imageCount");  // -1: the dialog is cancelled; -2: the file is missing
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("refreshes");
    const QString initial = QStringLiteral("(---/---)");
    const QString analysing = QString::fromUtf8("(解析中)");
    QTest::newRow("Convert writes every image")
        << kIdmConvert << 3 << QStringList{"FACE0100.BMP", "FACE0101.BMP", "FACE0102.BMP"}
        << QStringList{initial, analysing, "(000/003)", "(001/003)", "(002/003)"} << 3;
    QTest::newRow("View shows every image and writes none")
        << kIdmView << 2 << QStringList{} << QStringList{initial, analysing, "(000/002)", "(001/002)"} << 2;
    QTest::newRow("a cancelled dialog starts nothing") << kIdmConvert << -1 << QStringList{} << QStringList{} << 0;
    QTest::newRow("a missing file is refused") << kIdmView << -2 << QStringList{} << QStringList{} << 0;
  }

  void dialogCommands() {
    QFETCH(int, command);
    QFETCH(int, imageCount);
    QFETCH(QStringList, files);
    QFETCH(QStringList, texts);
    QFETCH(int, refreshes);
    WindowHarness harness;
    ProgressLog log(harness.window());
    std::optional<std::string> answer;
    if (imageCount >= 0) answer = harness.WriteArchive("face01.grp", imageCount);
    if (imageCount == -2) answer = harness.Path("absent.GRP");
    harness.dialogs().openAnswers.push_back(answer);

    harness.window().action(command)->trigger();
    QVERIFY(harness.WaitUntilIdle());

    QCOMPARE(harness.OutputFiles(), files);
    QCOMPARE(log.texts, texts);
    QCOMPARE(log.refreshes, refreshes);
    QVERIFY(!log.commandsEnabledDuringJob);
    QVERIFY(AllCommandsEnabled(harness.window()));
    QVERIFY(harness.window().progressBox() == nullptr);
    if (imageCount == -2) {
      QCOMPARE(harness.dialogs().warnings.size(), std::size_t{1});
      QCOMPARE(harness.dialogs().warnings[0].text, std::string("ファイルが読めません。"));
      QCOMPARE(harness.dialogs().warnings[0].caption, *answer);
    } else {
      QVERIFY(harness.dialogs().warnings.empty());
    }
  }

  void drops_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("counts");  // the progress counts, showing the order of the jobs
    QTest::newRow("two files, in the order dropped")
        << "files" << QStringList{"A00.BMP", "B00.BMP", "B01.BMP"} << QStringList{"(000/002)", "(001/002)", "(000/001)"};
    QTest::newRow("a folder and its sub-folder, never a dot folder")
        << "folder" << QStringList{"X00.BMP", "Y00.BMP", "Y01.BMP"}
        << QStringList{"(000/001)", "(000/002)", "(001/002)"};
    // Paths go on as UTF-8, whatever the system's own code page.
    QTest::newRow("a Japanese name in a Japanese folder")
        << "japanese" << QStringList{QString::fromUtf8("画像00.BMP")} << QStringList{"(000/001)"};
  }

  void drops() {
    QFETCH(QString, what);
    QFETCH(QStringList, files);
    QFETCH(QStringList, counts);
    WindowHarness harness;
    ProgressLog log(harness.window());
    QList<QUrl> urls;
    if (what == QLatin1String("files")) {
      urls = {File(harness.WriteArchive("drop/b.grp", 2)), File(harness.WriteArchive("drop/a.GRP", 1))};
    } else if (what == QLatin1String("japanese")) {
      urls = {File(harness.WriteArchive("ドロップ/画像.grp", 1))};
    } else {
      harness.WriteArchive("F/x.grp", 1);
      harness.WriteArchive("F/s/y.Grp", 2);
      harness.WriteArchive("F/.cache/z.grp", 1);
      urls = {File(harness.Path("F"))};
    }
    QVERIFY(SendDrop(harness.window(), urls));
    QVERIFY(harness.WaitUntilIdle());
    QCOMPARE(harness.OutputFiles(), files);
    QCOMPARE(log.Counts(), counts);
  }

  void folderCommandConvertsTheChosenFolder() {
    WindowHarness harness;
    harness.WriteArchive("F/x.grp", 1);
    harness.WriteArchive("F/s/y.GRP", 2);
    harness.dialogs().folderAnswers.push_back(harness.Path("F"));
    harness.dialogs().folderAnswers.push_back(std::nullopt);
    harness.window().action(kIdmFolder)->trigger();
    QVERIFY(harness.WaitUntilIdle());
    QCOMPARE(harness.OutputFiles(), (QStringList{"X00.BMP", "Y00.BMP", "Y01.BMP"}));
    // Cancelled: nothing listed, nothing started.
    harness.window().action(kIdmFolder)->trigger();
    QVERIFY(!harness.window().controller().JobActive());
    QVERIFY(harness.state().list->Empty());
  }

  void archivesTheListCannotTakeAreReported() {
    WindowHarness harness;
    // A path over 259 bytes cannot be a list entry; the archive beside it
    // still converts.
    // Appended, not added: GCC 12 sees a false out-of-bounds copy in the sum
    // of temporaries once Qt's headers come first (its bug 105651).
    std::string deep(120, 'd');
    deep.append("/").append(120, 'e').append("/long.grp");
    const std::string tooLong = harness.WriteArchive(deep, 1);
    QVERIFY(tooLong.size() > 259);
    const std::string fine = harness.WriteArchive("fine.grp", 1);
    QVERIFY(SendDrop(harness.window(), {File(tooLong), File(fine)}));
    QVERIFY(harness.WaitUntilIdle());
    QCOMPARE(harness.OutputFiles(), (QStringList{"FINE00.BMP"}));
    QCOMPARE(harness.dialogs().warnings.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(harness.dialogs().warnings[0].text),
             QStringLiteral("1 個のファイルは一覧に入りきらないため変換されません。"));
  }

  void dropOfNothingLocalIsRefused() {
    WindowHarness harness;
    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&harness.window(), &enter);
    QVERIFY(!enter.isAccepted());
    QVERIFY(!SendDrop(harness.window(), {QUrl(QStringLiteral("https://example.com/a.GRP"))}));
    QVERIFY(harness.state().list->Empty());
  }

  void dropDuringABatchWaitsForItsTurn() {
    WindowHarness harness;
    ProgressLog log(harness.window());
    const std::string dropped = harness.WriteArchive("c.grp", 2);
    QVERIFY(harness.state().list->Append(harness.WriteArchive("a.grp", 3)) == std::nullopt);
    QVERIFY(harness.state().list->Append(harness.WriteArchive("b.grp", 1)) == std::nullopt);
    ProgressBox* firstBox = nullptr;
    bool dropAccepted = false;
    log.onText = [&](const QString& text) {
      if (text != QLatin1String("(000/003)") || firstBox != nullptr) return;
      firstBox = harness.window().progressBox();
      dropAccepted = SendDrop(harness.window(), {File(dropped)});
      QCOMPARE(harness.window().progressBox(), firstBox);  // no second job started
    };
    harness.window().controller().TakeNext();
    QVERIFY(harness.WaitUntilIdle());
    QVERIFY(dropAccepted);
    QCOMPARE(harness.OutputFiles(),
             (QStringList{"A00.BMP", "A01.BMP", "A02.BMP", "B00.BMP", "C00.BMP", "C01.BMP"}));
    QCOMPARE(log.Counts(),
             (QStringList{"(000/003)", "(001/003)", "(002/003)", "(000/001)", "(000/002)", "(001/002)"}));
  }

  void anOpenMenuStaysOpenWhileTheBatchOpensItsBoxes() {
    WindowHarness harness;
    ProgressLog log(harness.window());
    for (const char* name : {"a.grp", "b.grp", "c.grp"}) QVERIFY(harness.state().list->Append(harness.WriteArchive(name, 2)) == std::nullopt);
    harness.window().show();
    QMenu* file = harness.window().menuBar()->findChildren<QMenu*>().value(0);
    QVERIFY(file != nullptr);
    file->popup(harness.window().mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(file));
    QStringList menuClosedAt;
    log.onText = [&](const QString& text) {
      if (!file->isVisible()) menuClosedAt << text;
    };
    harness.window().controller().TakeNext();
    QVERIFY(harness.WaitUntilIdle());
    QCOMPARE(log.Counts().size(), 6);
    QCOMPARE(menuClosedAt, QStringList());
    file->close();
  }

  void spaceOnTheStopButtonEndsTheBatch() {
    WindowHarness harness;
    ProgressLog log(harness.window());
    QVERIFY(harness.state().list->Append(harness.WriteArchive("a.grp", 5)) == std::nullopt);
    QVERIFY(harness.state().list->Append(harness.WriteArchive("b.grp", 1)) == std::nullopt);
    log.onText = [&](const QString& text) {
      // Image 1 is about to start: image 0 is saved, nothing after it may be.
      if (text == QLatin1String("(001/005)")) QTest::keyClick(&harness.window().progressBox()->stopButton(), Qt::Key_Space);
    };
    harness.window().controller().TakeNext();
    QVERIFY(harness.WaitUntilIdle());
    QCOMPARE(harness.OutputFiles(), QStringList{"A00.BMP"});
    QVERIFY(harness.state().list->Empty());
    QVERIFY(harness.window().progressBox() == nullptr);
    QVERIFY(AllCommandsEnabled(harness.window()));

    // A later drop starts a new batch.
    QVERIFY(SendDrop(harness.window(), {File(harness.Path("b.grp"))}));
    QVERIFY(harness.WaitUntilIdle());
    QCOMPARE(harness.OutputFiles(), (QStringList{"A00.BMP", "B00.BMP"}));
  }

  void previewShowsTheTopLeftOfTheImage_data() {
    // An earlier image of the archive (0 x 0: none) must leave no trace.
    QTest::addColumn<QSize>("earlier");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("1024 x 512 is clipped to 640 x 480") << QSize() << 1024 << 512;
    QTest::newRow("100 x 50 sits in the corner on black") << QSize() << 100 << 50;
    QTest::newRow("100 x 50 after 1024 x 512") << QSize(1024, 512) << 100 << 50;
    QTest::newRow("640 x 30 after 60 x 480") << QSize(60, 480) << 640 << 30;
  }

  void previewShowsTheTopLeftOfTheImage() {
    QFETCH(QSize, earlier);
    QFETCH(int, width);
    QFETCH(int, height);
    WindowHarness harness;
    std::vector<pallimor::testkit::TestImage> images;
    if (!earlier.isEmpty()) images.push_back(PatternImage(earlier.width(), earlier.height()));
    images.push_back(PatternImage(width, height));
    harness.dialogs().openAnswers.push_back(harness.WriteArchive("big.grp", images));
    harness.window().action(kIdmView)->trigger();
    QVERIFY(harness.WaitUntilIdle());

    // Painting uses the surface, not the canvas: the image stays when the
    // window is repainted after the canvas has moved on.
    harness.state().canvas->Clear();
    const QImage shown = harness.window().preview().grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), QSize(640, 480));
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const QRgb expected = (x < width && y < height) ? PatternColor(x, y) : qRgb(0, 0, 0);
        if (shown.pixel(x, y) != expected) QFAIL(qPrintable(QStringLiteral("pixel %1, %2 differs").arg(x).arg(y)));
      }
    }
  }

  void exitDuringAJobWritesNoFurtherFile() {
    WindowHarness harness;
    ProgressLog log(harness.window());
    harness.dialogs().openAnswers.push_back(harness.WriteArchive("a.grp", 5));
    log.onText = [&](const QString& text) {
      // Exit from the event loop, as the menu does, before image 0 is drawn.
      if (text == QLatin1String("(000/005)")) {
        QTimer::singleShot(0, &harness.window(), [&] { harness.window().action(kIdmExit)->trigger(); });
      }
    };
    harness.window().action(kIdmConvert)->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !harness.window().isVisible(); }, 10'000));
    QVERIFY(!harness.window().controller().JobActive());
    // Once the worker has ended it can write nothing more.
    QVERIFY(harness.window().controller().WaitForWorkers(std::chrono::seconds(10)));
    QCOMPARE(harness.OutputFiles(), QStringList{});
    QCOMPARE(log.refreshes, 0);
  }

  // A 1 TiB sparse archive would be analysed for many minutes: the stop
  // button and Exit, pressed during "(解析中)", end the job at once and the
  // worker within one window of the scan. Generous limits: the point is that
  // they end, not how fast.
  void stopAndExitDuringTheAnalysisOfAHugeArchiveEndPromptly_data() {
    QTest::addColumn<bool>("exit");
    QTest::newRow("stop button") << false;
    QTest::newRow("Exit") << true;
  }

  void stopAndExitDuringTheAnalysisOfAHugeArchiveEndPromptly() {
    QFETCH(bool, exit);
    WindowHarness harness;
    ProgressLog log(harness.window());
    std::string head(64, '\0');
    head.replace(1, 4, "TM++");
    const std::string huge = harness.Path("huge.grp");
    pallimor::testkit::WriteFile(huge, head);
    if (truncate(huge.c_str(), std::int64_t{1} << 40) != 0) QSKIP("no sparse file of 1 TiB here");
    harness.dialogs().openAnswers.push_back(huge);
    log.onText = [&](const QString& text) {
      if (text != QString::fromUtf8("(解析中)")) return;
      QTimer::singleShot(0, &harness.window(), [&] {
        if (exit) {
          harness.window().action(kIdmExit)->trigger();
        } else {
          harness.window().progressBox()->stopButton().click();
        }
      });
    };
    harness.window().action(kIdmConvert)->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !harness.window().controller().JobActive(); }, 10'000));
    QCOMPARE(harness.window().isVisible(), !exit);
    harness.window().controller().Shutdown();
    QVERIFY(harness.window().controller().WaitForWorkers(std::chrono::seconds(10)));
    QCOMPARE(harness.OutputFiles(), QStringList{});
  }

  void closingWhileAWarningIsOpenEndsTheWorker() {
    WindowHarness harness;
    // The output folder is gone: the first image cannot be written.
    harness.state().outputDirectory = harness.Path("gone/");
    QtUserDialogs realDialogs;
    harness.dialogs().warningBox = [&](QWidget& owner, std::string_view text, std::string_view caption) {
      QTimer::singleShot(0, &harness.window(), [&] {
        QVERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr);
        harness.window().close();
      });
      realDialogs.ShowWarning(owner, text, caption);
    };
    harness.dialogs().openAnswers.push_back(harness.WriteArchive("a.grp", 3));
    harness.window().action(kIdmConvert)->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !harness.window().isVisible(); }, 10'000));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(!harness.window().controller().JobActive());
    QCOMPARE(harness.dialogs().warnings.size(), std::size_t{1});
    QCOMPARE(harness.dialogs().warnings[0].text, std::string("ファイルが書けません。"));
    QCOMPARE(harness.dialogs().warnings[0].caption, std::string("File Status"));
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
