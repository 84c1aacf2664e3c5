// The main window over the real job control: its menu, its frame, the
// commands through answered dialogs, drops, the progress box while a job
// runs, the preview's pixels, and closing during a job.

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
#include <QWheelEvent>
#include <chrono>
#include <random>
#include <sstream>

#include "platform/file_system.h"
#include "support/files.h"
#include "support/system.h"
#include "support/tool_run.h"
#include "ui/preview_widget.h"
#include "ui/progress_box.h"
#include "ui/qt_user_dialogs.h"
#include "ui/ui_texts.h"
#include "ui_harness.h"
#include "ui_suite.h"

using namespace pallimor;
using namespace pallimor::ui;
using namespace pallimor::ui::testkit;

namespace {

// Every progress text shown, and whether the job commands were greyed then.
struct ProgressLog {
  // The connections keep the address of this object, so a log must stay where it was built and may
  // go only when no job can report any more. The tests create it after the harness and before the
  // first job, so it sees the texts from the initial one on.
  explicit ProgressLog(MainWindow& window) {
    QObject::connect(&window, &MainWindow::progressTextChanged, &window, [this, &window](const QString& text) {
      texts << text;
      // The five commands that start a job. Exit and the two Option entries are left out because
      // they are not expected to be greyed.
      for (const int id : {kIdmConvert, kIdmFolder, kIdmView, kIdmUnpack, kIdmPack}) {
        // Never set back to false: a single command found enabled during any text is enough to
        // fail the test that looks at the flag.
        if (window.action(id)->isEnabled()) commandsEnabledDuringJob = true;
      }
      // Called after the text is recorded and while the signal is still being delivered, so what a
      // test does here happens before the window goes on from that text.
      if (onText) onText(text);
    });
    QObject::connect(&window, &MainWindow::previewRefreshed, &window, [this] { ++refreshes; });
  }
  // Picks the "(000/003)" kind out of the texts: nine characters, a slash at index 4, a digit at
  // index 1. "(---/---)" has the same length and slash but no digit, and "(解析中)" is too short; the
  // size is tested first, so the indexes are valid.
  QStringList Counts() const {
    QStringList counts;
    for (const QString& text : texts) {
      if (text.size() == 9 && text[4] == QLatin1Char('/') && text[1].isDigit()) counts << text;
    }
    return counts;
  }

  // In the order shown and across all jobs since the log was made; a test that checks a second job
  // clears it first.
  QStringList texts;
  // One is expected for each image that reaches the preview.
  int refreshes = 0;
  bool commandsEnabledDuringJob = false;
  // A test's hook for acting at a chosen moment of a job, such as a key press or a drop. Empty by
  // default, which the constructor's lambda checks.
  std::function<void(const QString&)> onText;
};

// Plays a drag from outside: the enter event first, then the drop, as a real drag does. A target
// that refuses the enter event never receives the drop, and the result is false at either refusal.
bool SendDrop(QWidget& target, const QList<QUrl>& urls) {
  // The events hold a pointer to this data, so it has to outlive both of them.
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

// The tests keep paths as UTF-8 in std::string, and fromStdString reads them as UTF-8, so Japanese
// names survive the way into the URL.
QUrl File(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

// The width and height of the pattern image the preview shows, found from
// its top row and left column (black beyond them).
QSize ShownPatternSize(MainWindow& window) {
  // Converting to RGB32 makes the alpha byte opaque, so the pixels can be compared directly with
  // the QRgb values of PatternColor(). For a 40 x 20 image the first loop stops at x = 40, where
  // the background is black, and the second at y = 20; a full-size image stops at the limits 640
  // and 480, tested before the pixel is read.
  const QImage shown = window.preview().grab().toImage().convertToFormat(QImage::Format_RGB32);
  int width = 0;
  while (width < 640 && shown.pixel(width, 0) == PatternColor(width, 0)) ++width;
  int height = 0;
  while (height < 480 && shown.pixel(0, height) == PatternColor(0, height)) ++height;
  return {width, height};
}

// A delta of 120 is one notch of an ordinary wheel, positive when turned away from the user.
void SendWheel(QWidget& target, int delta) {
  QWheelEvent wheel(QPointF(320, 240), QPointF(320, 240), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&target, &wheel);
}

// Checked after a job: all eight commands must be available again, those that were greyed and
// those that were not.
bool AllCommandsEnabled(MainWindow& window) {
  for (const int id : {kIdmConvert, kIdmFolder, kIdmView, kIdmUnpack, kIdmPack, kIdmExit, kIdmBgcolor, kIdmVersion}) {
    if (!window.action(id)->isEnabled()) return false;
  }
  return true;
}

}  // namespace

// Drives the real window and its job control with files in a scratch folder. A test usually queues
// the answers of the dialogs, triggers a command or sends a drop, lets WaitUntilIdle() run the
// event loop until the jobs are done, and then compares files, progress texts, warnings and
// preview. Answers have to be queued first, because a command asks its dialog while it is being
// triggered. To act in the middle of a job, a test sets ProgressLog's onText. Each test, and each
// row of a table, makes its own harness, so none depends on another.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Several tests close the main window. Without this Qt would take the last closed window as a
  // reason to quit the application, while the tests after it still need their event loops.
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void menuItemsCarryTheirIdsAndNoShortcuts() {
    WindowHarness harness;
    MainWindow& window = harness.window();
    const QList<QAction*> menus = window.menuBar()->actions();
    QCOMPARE(menus.size(), 2);
    QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
    QCOMPARE(menus[1]->text(), QStringLiteral("&Option"));

    // One expected menu entry. The texts contain the "&" of the mnemonic, which is no shortcut:
    // the test demands an empty shortcut list beside it.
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
         {kIdmUnpack, "&Unpack", "IDM_UNPACK"},
         {kIdmPack, "&Pack", "IDM_PACK"},
         {0, "", ""},
         {kIdmExit, "E&xit", "IDM_EXIT"}},
        {{kIdmBgcolor, "&Bgcolor", "IDM_BGCOLOR"}, {kIdmVersion, "&Version", "IDM_VERSION"}},
    };
    for (std::size_t m = 0; m < expected.size(); ++m) {
      const QList<QAction*> items = menus[static_cast<qsizetype>(m)]->menu()->actions();
      // Compared before the inner loop, so that indexing the actions stays within the list.
      QCOMPARE(items.size(), static_cast<qsizetype>(expected[m].size()));
      for (std::size_t i = 0; i < expected[m].size(); ++i) {
        const Item& item = expected[m][i];
        QAction* action = items[static_cast<qsizetype>(i)];
        QCOMPARE(action->isSeparator(), item.id == 0);
        // A separator carries no id, name or text to compare.
        if (item.id == 0) continue;
        QCOMPARE(action->data().toInt(), item.id);
        QCOMPARE(action->text(), QString::fromLatin1(item.text));
        QCOMPARE(action->objectName(), QString::fromLatin1(item.name));
        // The lookup by id must return the very object in the menu; the other tests trigger
        // commands through it and never open the menu for that.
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
    // The preview starts at the left edge directly under the menu bar, and the window is exactly
    // as large as the two together.
    QCOMPARE(preview.mapTo(&window, QPoint(0, 0)), QPoint(0, window.menuBar()->height()));
    QCOMPARE(window.size(), QSize(640, window.menuBar()->height() + 480));
    // Equal limits are what keeps the user from resizing the window.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(window.acceptDrops());
    const QList<QSize> iconSizes = window.windowIcon().availableSizes();
    QVERIFY(iconSizes.contains(QSize(16, 16)));
    QVERIFY(iconSizes.contains(QSize(32, 32)));

    const QImage shown = preview.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), QSize(640, 480));
    // A new window has no image yet, so all 640 x 480 pixels have to be black.
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) QCOMPARE(shown.pixel(x, y), qRgb(0, 0, 0));
    }
  }

  // The texts of a job run from the initial one over the analysis to one count for each image.
  // Counting starts at 0, so three images end at "(002/003)" and no text announces the end.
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

  // One path for commands that succeed, are cancelled or are refused. The log is connected before
  // the command is triggered, because the first texts may appear while trigger() is still running.
  void dialogCommands() {
    QFETCH(int, command);
    QFETCH(int, imageCount);
    QFETCH(QStringList, files);
    QFETCH(QStringList, texts);
    QFETCH(int, refreshes);
    WindowHarness harness;
    ProgressLog log(harness.window());
    // Stays empty for -1, which the scripted dialog returns as a cancelled choice.
    std::optional<std::string> answer;
    // The output name is the archive's name in capitals, followed by the image number in at least
    // two digits: face01.grp gives FACE0100.BMP for image 0.
    if (imageCount >= 0) answer = harness.WriteArchive("face01.grp", imageCount);
    if (imageCount == -2) answer = harness.Path("absent.GRP");
    harness.dialogs().openAnswers.push_back(answer);

    harness.window().action(command)->trigger();
    QVERIFY(harness.WaitUntilIdle());

    QCOMPARE(harness.OutputFiles(), files);
    QCOMPARE(log.texts, texts);
    // View and Convert both refresh the preview once for each image; a job that never started
    // leaves it alone.
    QCOMPARE(log.refreshes, refreshes);
    QVERIFY(!log.commandsEnabledDuringJob);
    QVERIFY(AllCommandsEnabled(harness.window()));
    // The box belongs to the running job and must be gone when the window is idle.
    QVERIFY(harness.window().progressBox() == nullptr);
    if (imageCount == -2) {
      // The refusal comes before any job starts, hence no progress text in the table, and the
      // warning is captioned with the path that could not be read.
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
    // The files are listed by name, which hides the order of work; the counts reveal it. b.grp
    // with two images was dropped first, so "(000/002)" comes before the "(000/001)" of a.GRP.
    QTest::newRow("two files, in the order dropped")
        << "files" << QStringList{"A00.BMP", "B00.BMP", "B01.BMP"} << QStringList{"(000/002)", "(001/002)", "(000/001)"};
    // The archive in the folder itself comes before the one in its sub-folder, as the count of one
    // image ahead of the two shows.
    QTest::newRow("a folder and its sub-folder, never a dot folder")
        << "folder" << QStringList{"X00.BMP", "Y00.BMP", "Y01.BMP"}
        << QStringList{"(000/001)", "(000/002)", "(001/002)"};
    // Paths go on as UTF-8, whatever the system's own code page.
    QTest::newRow("a Japanese name in a Japanese folder")
        << "japanese" << QStringList{QString::fromUtf8("画像00.BMP")} << QStringList{"(000/001)"};
  }

  // The extensions are written as grp, GRP and Grp on purpose: an archive must be found whatever
  // the case of its extension.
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
      // An archive in a folder whose name starts with a dot must be passed over, so no Z00.BMP may
      // appear.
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
    // The second answer serves the second trigger below: it is the cancelled choice.
    harness.dialogs().folderAnswers.push_back(std::nullopt);
    harness.window().action(kIdmFolder)->trigger();
    QVERIFY(harness.WaitUntilIdle());
    QCOMPARE(harness.OutputFiles(), (QStringList{"X00.BMP", "Y00.BMP", "Y01.BMP"}));
    // Cancelled: nothing listed, nothing started.
    harness.window().action(kIdmFolder)->trigger();
    // Checked at once, without waiting, because a job that had wrongly started would be active
    // right after trigger().
    QVERIFY(!harness.window().controller().JobActive());
    QVERIFY(harness.state().list->Empty());
  }

  // One entry that does not fit must neither stop the others nor vanish silently: the good archive
  // is converted, and one warning gives the number left out.
  void archivesTheListCannotTakeAreReported() {
    WindowHarness harness;
    // A path over 259 bytes cannot be a list entry; the archive beside it
    // still converts.
    // Appended, not added: GCC 12 sees a false out-of-bounds copy in the sum
    // of temporaries once Qt's headers come first (its bug 105651).
    std::string deep(120, 'd');
    deep.append("/").append(120, 'e').append("/long.grp");
    // The part built here is 120 + 1 + 120 + 9 = 250 bytes long, and the scratch folder in front
    // has to take it over 259; the next line makes sure of that. Two folder names of 120 are used
    // because file systems commonly limit a single name to 255.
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

  // Two refusals: data without any URL, and a URL that names no local file. In neither case may
  // anything reach the list.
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
    // Written before the batch starts but not put in the list, so it can only be converted through
    // the drop.
    const std::string dropped = harness.WriteArchive("c.grp", 2);
    // Append() returns an empty optional when it took the path. Filling the list directly starts
    // nothing; TakeNext() below does.
    QVERIFY(harness.state().list->Append(harness.WriteArchive("a.grp", 3)) == std::nullopt);
    QVERIFY(harness.state().list->Append(harness.WriteArchive("b.grp", 1)) == std::nullopt);
    ProgressBox* firstBox = nullptr;
    bool dropAccepted = false;
    log.onText = [&](const QString& text) {
      // The text "(000/003)" belongs to a.grp alone, and the pointer test keeps the drop from
      // being sent twice.
      if (text != QLatin1String("(000/003)") || firstBox != nullptr) return;
      firstBox = harness.window().progressBox();
      dropAccepted = SendDrop(harness.window(), {File(dropped)});
      // In a lambda a failing QCOMPARE returns from the lambda only; the test is still marked as
      // failed and the batch runs on.
      QCOMPARE(harness.window().progressBox(), firstBox);  // no second job started
    };
    harness.window().controller().TakeNext();
    QVERIFY(harness.WaitUntilIdle());
    QVERIFY(dropAccepted);
    QCOMPARE(harness.OutputFiles(),
             (QStringList{"A00.BMP", "A01.BMP", "A02.BMP", "B00.BMP", "C00.BMP", "C01.BMP"}));
    // The dropped archive comes after b.grp, which was already waiting: first three images, then
    // one, then two.
    QCOMPARE(log.Counts(),
             (QStringList{"(000/003)", "(001/003)", "(002/003)", "(000/001)", "(000/002)", "(001/002)"}));
  }

  // Every archive of a batch brings a progress box, and a newly shown window could take the focus
  // and so close a popup menu. The log therefore notes each text at which the menu was no longer
  // open.
  void anOpenMenuStaysOpenWhileTheBatchOpensItsBoxes() {
    WindowHarness harness;
    ProgressLog log(harness.window());
    for (const char* name : {"a.grp", "b.grp", "c.grp"}) QVERIFY(harness.state().list->Append(harness.WriteArchive(name, 2)) == std::nullopt);
    harness.window().show();
    QMenu* file = harness.window().menuBar()->findChildren<QMenu*>().value(0);
    QVERIFY(file != nullptr);
    // popup() returns at once, where exec() would wait for the menu to close and the batch could
    // not be started.
    file->popup(harness.window().mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(file));
    QStringList menuClosedAt;
    log.onText = [&](const QString& text) {
      if (!file->isVisible()) menuClosedAt << text;
    };
    harness.window().controller().TakeNext();
    QVERIFY(harness.WaitUntilIdle());
    // Three archives of two images each. Without this check a batch that never ran would also
    // leave menuClosedAt empty, and the test would pass for nothing.
    QCOMPARE(log.Counts().size(), 6);
    QCOMPARE(menuClosedAt, QStringList());
    file->close();
  }

  // Stopping ends the whole batch and not just the current archive: b.grp is waiting in the list
  // and must be dropped from it.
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
    // A00.BMP was saved before the stop and stays; image 1 was announced but must not be written.
    QCOMPARE(harness.OutputFiles(), QStringList{"A00.BMP"});
    QVERIFY(harness.state().list->Empty());
    QVERIFY(harness.window().progressBox() == nullptr);
    QVERIFY(AllCommandsEnabled(harness.window()));

    // A later drop starts a new batch.
    QVERIFY(SendDrop(harness.window(), {File(harness.Path("b.grp"))}));
    QVERIFY(harness.WaitUntilIdle());
    // The stop must not linger: b.grp, left out of the stopped batch, is converted when it is
    // dropped afterwards.
    QCOMPARE(harness.OutputFiles(), (QStringList{"A00.BMP", "B00.BMP"}));
  }

  void previewShowsTheTopLeftOfTheImage_data() {
    // An earlier image of the archive (0 x 0: none) must leave no trace.
    QTest::addColumn<QSize>("earlier");
    // The size of the last image of the archive, which is the one left on show.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("1024 x 512 is clipped to 640 x 480") << QSize() << 1024 << 512;
    QTest::newRow("100 x 50 sits in the corner on black") << QSize() << 100 << 50;
    // The earlier image is larger in both directions, so everything outside 100 x 50 has to be
    // blackened again.
    QTest::newRow("100 x 50 after 1024 x 512") << QSize(1024, 512) << 100 << 50;
    // Neither image covers the other: the first fills 60 columns to the bottom, the second 30 rows
    // to the right edge. Columns 0 to 59 below row 29 have to turn black.
    QTest::newRow("640 x 30 after 60 x 480") << QSize(60, 480) << 640 << 30;
  }

  void previewShowsTheTopLeftOfTheImage() {
    QFETCH(QSize, earlier);
    QFETCH(int, width);
    QFETCH(int, height);
    WindowHarness harness;
    std::vector<pallimor::testkit::TestImage> images;
    // QSize() is empty, so the rows without an earlier image build an archive of one.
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
        // Inside the image its own colour is expected at the same coordinates, unscaled; outside
        // it black. An image of 1024 x 512 never reaches the black branch.
        const QRgb expected = (x < width && y < height) ? PatternColor(x, y) : qRgb(0, 0, 0);
        // A plain comparison with the message built only on a mismatch: it names the pixel and
        // spares the macro's work for the 307200 others.
        if (shown.pixel(x, y) != expected) QFAIL(qPrintable(QStringLiteral("pixel %1, %2 differs").arg(x).arg(y)));
      }
    }
  }

  // Exit during a job has to hide the window without waiting for the job, and the worker must then
  // end without saving even the image that was announced.
  void exitDuringAJobWritesNoFurtherFile() {
    WindowHarness harness;
    ProgressLog log(harness.window());
    harness.dialogs().openAnswers.push_back(harness.WriteArchive("a.grp", 5));
    log.onText = [&](const QString& text) {
      // Exit from the event loop, as the menu does, before image 0 is drawn.
      if (text == QLatin1String("(000/005)")) {
        // The timer leaves the progress signal first, so the window is closed from the event loop
        // and not from within its own notification.
        QTimer::singleShot(0, &harness.window(), [&] { harness.window().action(kIdmExit)->trigger(); });
      }
    };
    harness.window().action(kIdmConvert)->trigger();
    // Waits for the window to disappear and not for an idle state, since closing is what is tested
    // here.
    QVERIFY(QTest::qWaitFor([&] { return !harness.window().isVisible(); }, 10'000));
    QVERIFY(!harness.window().controller().JobActive());
    // Once the worker has ended it can write nothing more.
    QVERIFY(harness.window().controller().WaitForWorkers(std::chrono::seconds(10)));
    QCOMPARE(harness.OutputFiles(), QStringList{});
    // Image 0 was announced but not drawn, so the preview was never refreshed.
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

  // The job has to be given up by the window at once, and the worker thread has to end soon after;
  // the two are waited for separately, each with its own limit.
  void stopAndExitDuringTheAnalysisOfAHugeArchiveEndPromptly() {
    QFETCH(bool, exit);
    WindowHarness harness;
    ProgressLog log(harness.window());
    // 64 zero bytes with "TM++" placed at offset 1. MakeSparse() then extends the file to 2 to the
    // power of 40 bytes without filling the disk.
    std::string head(64, '\0');
    head.replace(1, 4, "TM++");
    const std::string huge = harness.Path("huge.grp");
    pallimor::testkit::WriteFile(huge, head);
    // Not every file system can hold such a file; the test is then skipped and not failed.
    if (!pallimor::testkit::MakeSparse(huge, std::int64_t{1} << 40)) QSKIP("no sparse file of 1 TiB here");
    harness.dialogs().openAnswers.push_back(huge);
    log.onText = [&](const QString& text) {
      if (text != QString::fromUtf8("(解析中)")) return;
      // Queued, so that the button or Exit is pressed from the event loop, once the progress
      // signal has returned.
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
    // The stop button ends the job and leaves the window open; Exit closes it.
    QCOMPARE(harness.window().isVisible(), !exit);
    // Called in both rows, so that the wait below starts from the same state whether or not the
    // window was closed.
    harness.window().controller().Shutdown();
    QVERIFY(harness.window().controller().WaitForWorkers(std::chrono::seconds(10)));
    QCOMPARE(harness.OutputFiles(), QStringList{});
  }

  // With PNG chosen in the options box the files are those of grpconv
  // --format png (with -b when composited), byte for byte: the samples and
  // builder archives with opaque and partly transparent palettes. A folder
  // picked there takes them; the job after a change of format or folder
  // writes with the new choice.
  void pngFilesEqualGrpconvs_data() {
    QTest::addColumn<bool>("background");
    QTest::newRow("palette PNG files") << false;
    QTest::newRow("composited over blue") << true;
  }

  // Converts the same archives through the window and with grpconv into separate folders, then
  // compares names and contents of all files.
  void pngFilesEqualGrpconvs() {
    QFETCH(bool, background);
    WindowHarness harness;
    // The fixed seed gives the same random images on each run, so a difference can be reproduced.
    std::mt19937 rng(22);
    const std::vector<std::string> archives = {
        harness.WriteArchive("mix.grp", {pallimor::testkit::RandomImage(rng, 33, 17, true),
                                         pallimor::testkit::RandomImage(rng, 300, 200, false),
                                         PatternImage(20, 10)}),
        harness.WriteArchive("half.grp", {pallimor::testkit::RandomImage(rng, 640, 480, true)}),
        PALLIMOR_SAMPLES "/GLASS.GRP", PALLIMOR_SAMPLES "/SCENE.GRP", PALLIMOR_SAMPLES "/WIDE.GRP"};
    const std::string desktopOut = harness.Path("desktop");
    QVERIFY(QDir().mkpath(QString::fromStdString(desktopOut)));
    harness.state().output.format = ImageFormat::kPng;
    // Kept apart from the harness's usual output folder, which must still be empty at the end.
    harness.state().output.directory = desktopOut + "/";
    harness.state().options.SetUseBackground(background);
    harness.state().options.SetColor(Rgb{0, 0, 255});
    // A first job in BMP makes the BMP writer, which the change replaces.
    harness.state().output.format = ImageFormat::kBmp;
    // mix.grp alone is converted as BMP first. It is dropped again with the others below, so its
    // images exist in both formats afterwards.
    harness.dialogs().openAnswers.push_back(archives[0]);
    harness.window().action(kIdmConvert)->trigger();
    QVERIFY(harness.WaitUntilIdle());
    harness.state().output.format = ImageFormat::kPng;
    QList<QUrl> urls;
    for (const std::string& archive : archives) urls << File(archive);
    QVERIFY(SendDrop(harness.window(), urls));
    // Far more pixels than in the other tests, hence a longer limit than the usual one.
    QVERIFY(harness.WaitUntilIdle(60'000));

    const std::string grpconvOut = harness.Path("grpconv");
    std::vector<std::string> args = {"--format", "png", "-o", grpconvOut};
    // Six hexadecimal digits for red, green and blue: 0000FF is the Rgb{0, 0, 255} set in the
    // options above.
    if (background) args.insert(args.end(), {"-b", "0000FF"});
    args.insert(args.end(), archives.begin(), archives.end());
    const pallimor::testkit::ToolRun run = pallimor::testkit::RunGrpconv(args);
    // The desktop half has nothing to be compared with if the tool could not be started, so the
    // test is skipped; a failure of grpconv itself shows in its exit code.
    if (!run.notStarted.empty()) QSKIP(run.notStarted.c_str());
    QCOMPARE(run.exitCode, 0);
    pallimor::testkit::FileMap desktop = pallimor::testkit::FilesIn(desktopOut);
    const pallimor::testkit::FileMap expected = pallimor::testkit::FilesIn(grpconvOut);
    // erase() returns how many entries it removed. This both proves that the first job wrote its
    // three BMP files and takes them out of the map, as grpconv wrote none.
    QVERIFY(desktop.erase("MIX00.BMP") == 1 && desktop.erase("MIX01.BMP") == 1 && desktop.erase("MIX02.BMP") == 1);
    // Guards the comparison below: two folders that both lacked these files would otherwise be
    // equal.
    for (const char* name : {"MIX00.PNG", "MIX02.PNG", "HALF00.PNG", "GLASS00.PNG", "SCENE00.PNG", "WIDE00.PNG"}) {
      QVERIFY2(expected.count(name) == 1, name);
    }
    QVERIFY(desktop == expected);
    // Everything went to the chosen folder and nothing to the default one.
    QVERIFY(harness.OutputFiles().isEmpty());
  }

  // After View or Convert the keys and the wheel step through the archive's
  // images, each decoded again; the caption names the image; nothing is
  // written; the ends hold; steps asked faster than shown add up.
  void browsingStepsThroughTheArchive_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("steps");  // keys: < > [ ] (Page Up, Down) ^ $ (Home, End); wheel: u d
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<int>("endImage");  // counted from 0
    // The caption counts from 1 while endImage counts from 0: "scene.grp 3/4" goes with 2.
    const QString a = QStringLiteral("scene.grp %1/4");
    // A finished job leaves the last image, 4 of 4, on show, so browsing begins there and Left
    // leads to 3.
    QTest::newRow("View, Left") << kIdmView << "<" << QStringList{a.arg(3)} << 2;
    QTest::newRow("View, Home, Right, Page Down, End")
        << kIdmView << "^>]$" << QStringList{a.arg(1), a.arg(2), a.arg(3), a.arg(4)} << 3;
    // From image 4, Page Up leads to 3, the wheel turned up to 2 and turned down to 3 again.
    QTest::newRow("Convert, Page Up, wheel up, wheel down")
        << kIdmConvert << "[ud" << QStringList{a.arg(3), a.arg(2), a.arg(3)} << 2;
    // Both steps ask for the image already shown, so the caption does not change and the title
    // stays without an image name.
    QTest::newRow("Right at the last image does nothing") << kIdmView << ">$" << QStringList{} << 3;
    QTest::newRow("Left past the first stays there") << kIdmView << "^<" << QStringList{a.arg(1)} << 0;
  }

  // Steps through an archive and checks the captions, the image on show and that no file appears;
  // then sends keys without waiting between them, and at last starts a new job.
  void browsingStepsThroughTheArchive() {
    QFETCH(int, command);
    QFETCH(QString, steps);
    QFETCH(QStringList, captions);
    QFETCH(int, endImage);
    WindowHarness harness;
    // Four different sizes, so that ShownPatternSize() alone tells which image is on show.
    const std::vector<QSize> sizes = {{20, 10}, {30, 15}, {40, 20}, {50, 25}};
    std::vector<pallimor::testkit::TestImage> images;
    for (const QSize size : sizes) images.push_back(PatternImage(size.width(), size.height()));
    harness.dialogs().openAnswers.push_back(harness.WriteArchive("scene.grp", images));
    harness.window().action(command)->trigger();
    QVERIFY(harness.WaitUntilIdle());
    QCOMPARE(harness.window().windowTitle(), QStringLiteral("Pallimor Converter"));  // until the user browses
    QCOMPARE(ShownPatternSize(harness.window()), sizes[3]);
    // Removes what Convert wrote, so that the check for an empty folder below speaks of browsing
    // alone. After View there is nothing to remove.
    for (const QString& name : harness.OutputFiles()) QVERIFY(QFile::remove(QString::fromStdString(harness.Path("out/")) + name));

    QStringList seen;
    // Connected after the job, so the list holds only captions caused by browsing. Qt emits the
    // signal when the title really changes, which is why a step that leads nowhere adds no entry.
    connect(&harness.window(), &QWidget::windowTitleChanged, this, [&](const QString& title) { seen << title; });
    for (const QChar step : steps) {
      const int before = static_cast<int>(seen.size());
      switch (step.toLatin1()) {
        case '<': QTest::keyClick(&harness.window(), Qt::Key_Left); break;
        case '>': QTest::keyClick(&harness.window(), Qt::Key_Right); break;
        case '[': QTest::keyClick(&harness.window(), Qt::Key_PageUp); break;
        case ']': QTest::keyClick(&harness.window(), Qt::Key_PageDown); break;
        case '^': QTest::keyClick(&harness.window(), Qt::Key_Home); break;
        case '$': QTest::keyClick(&harness.window(), Qt::Key_End); break;
        case 'u': SendWheel(harness.window(), 120); break;
        case 'd': SendWheel(harness.window(), -120); break;
        default: QFAIL("unknown step");
      }
      QVERIFY(harness.WaitUntilIdle());
      // Lets events that are still queued run before the caption is counted.
      QTest::qWait(0);
      // A step that did show another image must not have left a progress box behind.
      if (seen.size() > before) QVERIFY(harness.window().progressBox() == nullptr);
    }
    QCOMPARE(seen, captions);
    QCOMPARE(ShownPatternSize(harness.window()), sizes[static_cast<std::size_t>(endImage)]);
    QCOMPARE(harness.OutputFiles(), QStringList{});
    QVERIFY(AllCommandsEnabled(harness.window()));

    // Faster than the images are shown: the steps add up, the last one wins.
    for (int i = 0; i < 5; ++i) QTest::keyClick(&harness.window(), Qt::Key_Left);
    // Waiting for the caption comes first, because the window might look idle between two of the
    // steps.
    QVERIFY(QTest::qWaitFor([&] { return harness.window().windowTitle() == QStringLiteral("scene.grp 1/4"); }, 10'000));
    QVERIFY(harness.WaitUntilIdle());
    QCOMPARE(ShownPatternSize(harness.window()), sizes[0]);
    // A new job names no image until the user browses again.
    harness.dialogs().openAnswers.push_back(harness.WriteArchive("two.grp", 2));
    harness.window().action(kIdmView)->trigger();
    QVERIFY(harness.WaitUntilIdle());
    QCOMPARE(harness.window().windowTitle(), QStringLiteral("Pallimor Converter"));
  }

  // An image is decoded from the file again at each step, so a file removed after View is noticed
  // on the first one. The second key press must not bring a second warning.
  void browsingAnArchiveGoneWarnsOnceAndStops() {
    WindowHarness harness;
    const std::string archive = harness.WriteArchive("gone.grp", 3);
    harness.dialogs().openAnswers.push_back(archive);
    harness.window().action(kIdmView)->trigger();
    QVERIFY(harness.WaitUntilIdle());
    QVERIFY(QFile::remove(QString::fromStdString(archive)));
    QTest::keyClick(&harness.window(), Qt::Key_Left);
    QTest::keyClick(&harness.window(), Qt::Key_Left);
    QVERIFY(harness.WaitUntilIdle());
    QCOMPARE(harness.dialogs().warnings.size(), std::size_t{1});
    QCOMPARE(harness.dialogs().warnings[0].text, std::string("ファイルが読めません。"));
    QCOMPARE(harness.dialogs().warnings[0].caption, archive);
    // The caption changes only when an image has been shown, so a failed step leaves the plain
    // title.
    QCOMPARE(harness.window().windowTitle(), QStringLiteral("Pallimor Converter"));
  }

  // File > Unpack and File > Pack write what grpconv unpack and pack
  // write, byte for byte; each asks before replacing what is there, and a
  // refusal shows grpconv's own line.
  void unpackAndPackEqualGrpconvs() {
    // grpconv's results go to "reference" and the window's to "out", and the two are compared
    // after each operation: unpack, a refused replacement, pack without and with an archive in
    // place, and finally two failures.
    WindowHarness harness;
    std::mt19937 rng(20);
    const std::string archive = harness.WriteArchive(
        "mix.grp", {pallimor::testkit::RandomImage(rng, 33, 17, true), PatternImage(20, 10),
                    pallimor::testkit::RandomImage(rng, 200, 90, false)});
    const std::string out = harness.Path("out/");
    const std::string reference = harness.Path("reference");
    const pallimor::testkit::ToolRun unpacked = pallimor::testkit::RunGrpconv({"unpack", "-o", reference, archive});
    // Tested for the first run only; the later runs in this test start the same program.
    if (!unpacked.notStarted.empty()) QSKIP(unpacked.notStarted.c_str());
    QCOMPARE(unpacked.exitCode, 0);

    ProgressLog log(harness.window());
    harness.dialogs().openAnswers.push_back(archive);
    harness.window().action(kIdmUnpack)->trigger();
    QVERIFY(harness.WaitUntilIdle());
    // The progress box counts the images as a conversion's does.
    QCOMPARE(log.texts, (QStringList{QStringLiteral("(---/---)"), QStringLiteral("(解析中)"), QStringLiteral("(000/003)"),
                                     QStringLiteral("(001/003)"), QStringLiteral("(002/003)")}));
    // The target folder did not exist yet, so there was nothing to ask about.
    QVERIFY(harness.dialogs().questions.empty());
    QVERIFY(pallimor::testkit::FilesIn(out + "MIX") == pallimor::testkit::FilesIn(reference + "/MIX"));
    // Three images and archive.json. The number also rules out that two empty folders were found
    // equal.
    QCOMPARE(pallimor::testkit::FilesIn(out + "MIX").size(), std::size_t{4});

    // Again: the folder is there, and No leaves it alone.
    log.texts.clear();
    harness.dialogs().openAnswers.push_back(archive);
    harness.dialogs().yesNoAnswers.push_back(false);
    harness.window().action(kIdmUnpack)->trigger();
    QVERIFY(harness.WaitUntilIdle());
    QCOMPARE(harness.dialogs().questions.size(), std::size_t{1});
    QCOMPARE(harness.dialogs().questions[0].text,
             harness.state().output.directory + "MIX" + platform::kSeparator + " は既にあります。置き換えますか?");
    // The question comes before the job, so No leaves not even the initial progress text.
    QVERIFY(log.texts.isEmpty());

    const pallimor::testkit::ToolRun packed =
        pallimor::testkit::RunGrpconv({"pack", "-o", reference + "/MIX.GRP", reference + "/MIX"});
    QCOMPARE(packed.exitCode, 0);
    // In the first round MIX.GRP is not there and no question may come; in the second it is, and
    // Yes lets it be replaced. Both have to give the same bytes as grpconv.
    for (const bool exists : {false, true}) {
      log.texts.clear();
      harness.dialogs().folderAnswers.push_back(out + "MIX");
      if (exists) harness.dialogs().yesNoAnswers.push_back(true);
      harness.window().action(kIdmPack)->trigger();
      QVERIFY(harness.WaitUntilIdle());
      QVERIFY(pallimor::testkit::ReadFile(out + "MIX.GRP") == pallimor::testkit::ReadFile(reference + "/MIX.GRP"));
      QCOMPARE(log.Counts(), (QStringList{QStringLiteral("(000/003)"), QStringLiteral("(001/003)"), QStringLiteral("(002/003)")}));
    }
    // One question from the second unpack and one from the second pack; the first run of each
    // asked nothing.
    QCOMPARE(harness.dialogs().questions.size(), std::size_t{2});
    QCOMPARE(harness.dialogs().questions[1].text, out + "MIX.GRP は既にあります。置き換えますか?");
    QVERIFY(harness.dialogs().warnings.empty());

    // Refusals: grpconv's line, without its "grpconv: ".
    pallimor::testkit::WriteFile(out + "MIX/MIX01.PNG", std::string_view("junk"));
    // A file of 100 times "x", which grpconv must refuse as an archive.
    const std::string notAnArchive = harness.Path("notes.grp");
    pallimor::testkit::WriteFile(notAnArchive, std::string(100, 'x'));
    // Takes the first line of the error output and cuts the nine characters of "grpconv: " from
    // it, since the window shows the message without the program's name.
    const auto line = [](const pallimor::testkit::ToolRun& run) {
      std::string text = run.err.substr(0, run.err.find('\n'));
      return text.starts_with("grpconv: ") ? text.substr(9) : text;
    };
    // Written to X.GRP, so that the good MIX.GRP in the reference folder remains for the last
    // comparison.
    const std::string packRefusal = line(pallimor::testkit::RunGrpconv({"pack", "-o", reference + "/X.GRP", out + "MIX"}));
    const std::string unpackRefusal = line(pallimor::testkit::RunGrpconv({"unpack", "-o", reference, notAnArchive}));
    // Makes sure that the tool failed for the intended reason before its words are taken as the
    // expected ones.
    QVERIFY(packRefusal.find("MIX01.PNG") != std::string::npos);
    QVERIFY(unpackRefusal.find(notAnArchive) != std::string::npos);
    harness.dialogs().folderAnswers.push_back(out + "MIX");
    // MIX.GRP exists from the rounds above, so the question comes first and the refusal only after
    // Yes.
    harness.dialogs().yesNoAnswers.push_back(true);
    harness.window().action(kIdmPack)->trigger();
    QVERIFY(harness.WaitUntilIdle());
    harness.dialogs().openAnswers.push_back(notAnArchive);
    harness.window().action(kIdmUnpack)->trigger();
    QVERIFY(harness.WaitUntilIdle());
    QCOMPARE(harness.dialogs().warnings.size(), std::size_t{2});
    // The warnings are kept in the order of the commands: the pack's first, then the unpack's.
    QCOMPARE(harness.dialogs().warnings[0].text, packRefusal);
    QCOMPARE(harness.dialogs().warnings[0].caption, std::string("Pallimor Converter"));
    QCOMPARE(harness.dialogs().warnings[1].text, unpackRefusal);
    // The refused pack left the archive as it was.
    QVERIFY(pallimor::testkit::ReadFile(out + "MIX.GRP") == pallimor::testkit::ReadFile(reference + "/MIX.GRP"));
    QVERIFY(AllCommandsEnabled(harness.window()));
  }

  // A pack's notes, grpconv's warnings without "grpconv: ", come after it
  // in one warning box of their own caption; the archive is written.
  void packShowsGrpconvsNotesInOneWarning() {
    // grpconv unpacks the archive, two files that do not belong to it are added to the folder, and
    // then grpconv and the window pack that same folder. The notes and the archives of both must
    // agree.
    WindowHarness harness;
    std::mt19937 rng(21);
    const std::string archive = harness.WriteArchive("notes.grp", {pallimor::testkit::RandomImage(rng, 12, 8, true)});
    const std::string folder = harness.Path("out/NOTES");
    const pallimor::testkit::ToolRun unpacked = pallimor::testkit::RunGrpconv({"unpack", "-o", harness.Path("out"), archive});
    if (!unpacked.notStarted.empty()) QSKIP(unpacked.notStarted.c_str());
    QCOMPARE(unpacked.exitCode, 0);
    // Neither file has valid contents; the pack succeeds all the same, because it mentions them
    // without opening them as images.
    pallimor::testkit::WriteFile(folder + "/EXTRA.PNG", std::string_view("not looked at"));
    pallimor::testkit::WriteFile(folder + "/LATER.BMP", std::string_view("not looked at"));
    const pallimor::testkit::ToolRun packed =
        pallimor::testkit::RunGrpconv({"pack", "-o", harness.Path("reference.GRP"), folder});
    QCOMPARE(packed.exitCode, 0);
    // Gathers the notes as the window should show them: lines with the prefix, without it, joined
    // by line breaks. Two notes a and b become "a", a line break and "b", with none at the end.
    std::string expected;
    std::istringstream lines(packed.err);
    for (std::string line; std::getline(lines, line);) {
      // Other lines of the error output are no notes and are left out.
      if (!line.starts_with("grpconv: ")) continue;
      expected += (expected.empty() ? "" : "\n") + line.substr(9);
    }
    // If grpconv had printed no notes, the test would compare nothing of interest; so both added
    // files must be mentioned.
    QVERIFY2(expected.find("EXTRA.PNG") != std::string::npos && expected.find("LATER.BMP") != std::string::npos,
             expected.c_str());

    // No answer to a question is queued, as NOTES.GRP does not exist in the output folder yet.
    harness.dialogs().folderAnswers.push_back(folder);
    harness.window().action(kIdmPack)->trigger();
    QVERIFY(harness.WaitUntilIdle());
    QCOMPARE(harness.dialogs().warnings.size(), std::size_t{1});
    QCOMPARE(harness.dialogs().warnings[0].text, expected);
    QCOMPARE(harness.dialogs().warnings[0].caption, std::string("パックの注意"));
    // Notes are no refusal: the archive must be complete and equal to grpconv's.
    QVERIFY(pallimor::testkit::ReadFile(harness.Path("out/NOTES.GRP")) ==
            pallimor::testkit::ReadFile(harness.Path("reference.GRP")));
    QVERIFY(AllCommandsEnabled(harness.window()));
  }

  // The progress box's button stops an unpack: the images written are
  // complete, and no archive.json claims the folder is whole. The archive
  // takes far longer to unpack than the click takes to come.
  void stoppingAnUnpackLeavesTheFolderMarkedUnfinished() {
    // The moment of the stop is not fixed, so the test accepts each state that may follow from it
    // and checks what holds in all of them.
    WindowHarness harness;
    std::mt19937 rng(3);
    std::vector<pallimor::testkit::TestImage> images;
    // Large images of random pixels make the unpack slow enough for the click to arrive before its
    // end.
    for (int k = 0; k < 40; ++k) images.push_back(pallimor::testkit::RandomImage(rng, 640, 480, false));
    const std::string archive = harness.WriteArchive("stop.grp", images);
    ProgressLog log(harness.window());
    log.onText = [&](const QString&) {
      // Queued, so the click comes from the event loop after the progress signal has been
      // delivered.
      QTimer::singleShot(0, &harness.window(), [&] { harness.window().progressBox()->stopButton().click(); });
    };
    harness.dialogs().openAnswers.push_back(archive);
    harness.window().action(kIdmUnpack)->trigger();
    QVERIFY(harness.WaitUntilIdle());
    // The window is idle as soon as the job is given up, while the worker may still be finishing a
    // file; the folder is read only after it has ended.
    QVERIFY(harness.window().controller().WaitForWorkers(std::chrono::seconds(30)));
    const pallimor::testkit::FileMap files = pallimor::testkit::FilesIn(harness.Path("out/STOP"));
    // archive.json is still the mark that the unpack has not finished,
    // which pack refuses; or the stop came before the mark, and nothing was
    // written.
    const auto manifest = files.find("archive.json");
    if (manifest == files.end()) {
      QVERIFY(files.empty());
    } else {
      QVERIFY(std::string(manifest->second.begin(), manifest->second.end()).find("\"unfinished\": true") !=
              std::string::npos);
    }
    // A complete unpack would leave 41 files, the 40 images and archive.json. Fewer prove that the
    // stop came in time for the test to mean anything.
    QVERIFY2(files.size() < images.size() + 1, "the stop came after the last image");
    QVERIFY(pallimor::testkit::HiddenNames(harness.Path("out/STOP")).empty());  // no temporary left
    QVERIFY(AllCommandsEnabled(harness.window()));
  }

  // The worker's first image fails and the job waits behind a real message box. Closing the main
  // window at that point must close the box, hide the window and end the job.
  void closingWhileAWarningIsOpenEndsTheWorker() {
    WindowHarness harness;
    // The output folder is gone: the first image cannot be written.
    harness.state().output.directory = harness.Path("gone/");
    QtUserDialogs realDialogs;
    // Replaces the scripted answer by the real, modal message box, since the nested event loop of
    // that box is what is tested.
    harness.dialogs().warningBox = [&](QWidget& owner, std::string_view text, std::string_view caption) {
      // Queued before the box opens: ShowWarning() blocks until the box is closed, so the lambda
      // runs inside its event loop.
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
    // The archive has three images, but after the first failure no second warning may follow.
    QCOMPARE(harness.dialogs().warnings.size(), std::size_t{1});
    QCOMPARE(harness.dialogs().warnings[0].text, std::string("ファイルが書けません。"));
    QCOMPARE(harness.dialogs().warnings[0].caption, std::string("File Status"));
  }
};

PALLIMOR_UI_SUITE(MainWindowTest, "main_window");
#include "main_window_test.moc"
