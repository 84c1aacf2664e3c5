// The dialogs as Qt shows them, answered from inside their event loops: the
// open-file dialog's filter in any letter case, the folder dialog, the
// colour chooser's start and fresh custom colours, the warning box; and the
// choice of the output folder, also one the program may not write to.

#ifndef _WIN32  // the locked program folder, arranged in a child process
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "support/scratch_folder.h"
#include "ui/output_folder.h"
#include "ui/qt_user_dialogs.h"
#include "ui/ui_texts.h"
#include "ui_suite.h"

using namespace pallimor;
using namespace pallimor::ui;

namespace {

// Runs `answer` on the modal dialog of type T once it is open.
template <typename T>
void AnswerWhenOpen(QWidget& owner, std::function<void(T&)> answer) {
  QTimer::singleShot(0, &owner, [&owner, answer = std::move(answer)] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      AnswerWhenOpen<T>(owner, answer);
      return;
    }
    answer(*dialog);
  });
}

// A fresh folder, as Qt's paths name it. Not QTemporaryDir: its random
// name comes from QRandomGenerator::global(), which crashes in the static
// Qt of the Windows build (under Wine, in 6.4.2 built with MinGW-w64 12).
class TemporaryFolder {
 public:
  QString path() const { return QDir::fromNativeSeparators(QString::fromStdString(folder_.path())); }
  QString filePath(const QString& name) const { return path() + QLatin1Char('/') + name; }

 private:
  testkit::ScratchFolder folder_;
};

void Touch(const QString& path) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
}

// The names the dialog offers for choosing in `folder`.
QStringList OfferedNames(QFileDialog& dialog, const QString& folder) {
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (model == nullptr) return {};
  const QModelIndex root = model->index(folder);
  QStringList names;
  for (int row = 0; row < model->rowCount(root); ++row) {
    const QModelIndex child = model->index(row, 0, root);
    if (model->flags(child) & Qt::ItemIsEnabled) names << model->fileName(child);
  }
  names.sort();
  return names;
}

// How the program's folder is kept from being written to.
enum class Lock {
  kNone,           // writable, also to an unprivileged user
  kModeBits,       // mode 0555, tried by an unprivileged user
  kReadOnlyMount,  // a read-only bind mount, tried by root
};

#ifndef _WIN32
// What ChooseOutputDirectory(folder) gives in a child process that first
// arranges `lock` (dropping root where permission bits must count, since
// root writes to a folder whatever its mode). A child that cannot arrange it
// or finds that it has not taken (a file can still be made, or cannot be
// made in the writable folder) tells why instead, and the test is skipped.
struct ChildChoice {
  std::string chosen;
  std::string skipped;  // not empty: why nothing was tried
};

[[noreturn]] void Answer(int out, char kind, const std::string& text) {
  const std::string message = kind + text;
  [[maybe_unused]] const ssize_t written = ::write(out, message.data(), message.size());
  ::_exit(0);
}

[[noreturn]] void ChooseInChild(int out, const std::string& folder, Lock lock) {
  const auto fail = [out](const char* what) { Answer(out, 'S', std::string(what) + ": " + std::strerror(errno)); };
  if (lock == Lock::kReadOnlyMount) {
    if (::geteuid() != 0) Answer(out, 'S', "a bind mount needs root");
    if (::unshare(CLONE_NEWNS) != 0) fail("no mount namespace");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("cannot make the mounts private");
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) fail("no bind mount");
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      fail("no read-only remount");
    }
  } else if (::geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) fail("cannot drop root");
  }
  // Checked by making a file, not with access(), which the code under test uses.
  const std::string probe = folder + "probe";
  const int made = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (made >= 0) {
    ::close(made);
    ::unlink(probe.c_str());
  }
  if (lock == Lock::kNone && made < 0) fail("the scratch folder cannot be written by an unprivileged user");
  if (lock != Lock::kNone && made >= 0) Answer(out, 'S', "the lock did not keep a file from being made");
  Answer(out, 'R', ChooseOutputDirectory(folder));
}

ChildChoice ChooseWithLock(const std::string& folder, Lock lock) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {{}, "no pipe"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    ChooseInChild(pipeEnds[1], folder, lock);
  }
  ::close(pipeEnds[1]);
  std::string message;
  char chunk[512];
  for (ssize_t got; (got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
    message.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || message.empty()) {
    return {{}, "the child process did not answer"};
  }
  if (message[0] == 'S') return {{}, message.substr(1)};
  return {message.substr(1), {}};
}

#endif

}  // namespace

Q_DECLARE_METATYPE(Lock)

class QtDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    owner_ = std::make_unique<QWidget>();
    owner_->show();
  }
  void cleanup() { owner_.reset(); }

  void openFileOffersArchivesInAnyLetterCase() {
    TemporaryFolder folder;
    for (const char* name : {"a.grp", "B.GRP", "c.Grp", "d.txt", "e.GRP.bak"}) Touch(folder.filePath(QLatin1String(name)));
    const QStringList archives{"B.GRP", "a.grp", "c.Grp"};
    QStringList filters;
    QStringList offered;
    AnswerWhenOpen<QFileDialog>(*owner_, [&](QFileDialog& dialog) {
      filters = dialog.nameFilters();
      dialog.setDirectory(folder.path());
      (void)QTest::qWaitFor([&] { return OfferedNames(dialog, folder.path()) == archives; }, 3000);
      offered = OfferedNames(dialog, folder.path());
      // Typed as the user would: the name field has the focus.
      dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("c.Grp"));
      static_cast<QDialog&>(dialog).accept();
    });
    const std::optional<std::string> chosen = QtUserDialogs().AskOpenFile(*owner_);
    QCOMPARE(filters, QStringList{QString::fromUtf8("Pallimorの画像ファイル (*.GRP)")});
    QCOMPARE(offered, archives);
    QVERIFY(chosen.has_value());
    QCOMPARE(QString::fromStdString(*chosen), folder.filePath(QStringLiteral("c.Grp")));
  }

  void openFileCancelledGivesNothing() {
    AnswerWhenOpen<QFileDialog>(*owner_, [](QFileDialog& dialog) { dialog.reject(); });
    QVERIFY(!QtUserDialogs().AskOpenFile(*owner_).has_value());
  }

  void folderDialogAsksForAFolder() {
    TemporaryFolder folder;
    QString title;
    AnswerWhenOpen<QFileDialog>(*owner_, [&](QFileDialog& dialog) {
      title = dialog.windowTitle();
      QCOMPARE(dialog.fileMode(), QFileDialog::Directory);
      dialog.setDirectory(folder.path());
      dialog.selectFile(folder.path());
      static_cast<QDialog&>(dialog).accept();
    });
    const std::optional<std::string> chosen = QtUserDialogs().AskFolder(*owner_);
    QCOMPARE(title, QString::fromUtf8("フォルダを指定して下さい"));
    QVERIFY(chosen.has_value());
    QCOMPARE(QDir(QString::fromStdString(*chosen)).canonicalPath(), QDir(folder.path()).canonicalPath());
  }

  void colourChooserStartsFromTheColourWithFreshCustomColours_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("confirmed") << true;
    QTest::newRow("cancelled") << false;
  }

  void colourChooserStartsFromTheColourWithFreshCustomColours() {
    QFETCH(bool, confirm);
    QColorDialog::setCustomColor(0, QColor(Qt::red));  // left over from an earlier call
    QColor start;
    QColor customAtStart;
    bool customButtonEnabled = true;
    AnswerWhenOpen<QColorDialog>(*owner_, [&](QColorDialog& dialog) {
      start = dialog.currentColor();
      customAtStart = QColorDialog::customColor(0);
      const QString addText = QCoreApplication::translate("QColorDialog", "&Add to Custom Colors");
      for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == addText) customButtonEnabled = button->isEnabled();
      }
      dialog.setCurrentColor(QColor(10, 20, 30));
      if (confirm) dialog.accept(); else dialog.reject();
    });
    const std::optional<Rgb> chosen = QtUserDialogs().PickColor(*owner_, Rgb{0, 128, 255});
    QCOMPARE(start, QColor(0, 128, 255));
    QCOMPARE(customAtStart, QColor(Qt::white));
    QVERIFY(!customButtonEnabled);
    QCOMPARE(chosen.has_value(), confirm);
    if (confirm) QCOMPARE(*chosen, (Rgb{10, 20, 30}));
  }

  void warningHasTheTextTheCaptionAndOneOkButton() {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    AnswerWhenOpen<QMessageBox>(*owner_, [&](QMessageBox& box) {
      text = box.text();
      caption = box.windowTitle();
      icon = box.icon();
      buttons = box.standardButtons();
      box.button(QMessageBox::Ok)->click();
    });
    QtUserDialogs().ShowWarning(*owner_, kCannotWriteText, kCannotWriteCaption);
    QCOMPARE(text, QString::fromUtf8("ファイルが書けません。"));
    QCOMPARE(caption, QStringLiteral("File Status"));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }

  void outputGoesToTheProgramFolderWhenItIsWritable() {
    TemporaryFolder folder;
    const std::string programFolder = folder.path().toStdString() + "/";
    QCOMPARE(ChooseOutputDirectory(programFolder), programFolder);
    QCOMPARE(ChooseOutputDirectory(""), std::string());
    // A folder the program cannot write to (here: one that is gone) leaves
    // the files to the current directory.
    QCOMPARE(ChooseOutputDirectory(programFolder + "gone/"), std::string());
  }

  void anInstalledProgramWritesIntoTheCurrentFolder() {
    TemporaryFolder prefix;
    const std::string bin = prefix.path().toStdString() + "/bin/";
    QVERIFY(QDir().mkpath(QString::fromStdString(bin)));
    // A writable bin folder alone is any folder the program was copied to.
    QCOMPARE(ChooseOutputDirectory(bin), bin);
    QVERIFY(QDir().mkpath(prefix.path() + QStringLiteral("/share/applications")));
    QFile entry(prefix.path() + QStringLiteral("/share/applications/pallimor-converter.desktop"));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.close();
    QCOMPARE(ChooseOutputDirectory(bin), std::string());
  }

  void outputGoesToTheCurrentFolderWhenTheProgramFolderIsLocked_data() {
    QTest::addColumn<Lock>("lock");
    QTest::addColumn<bool>("chosen");
    QTest::newRow("writable to an unprivileged user") << Lock::kNone << true;
    QTest::newRow("mode 0555 to an unprivileged user") << Lock::kModeBits << false;
    QTest::newRow("a read-only mount to root") << Lock::kReadOnlyMount << false;
  }

  void outputGoesToTheCurrentFolderWhenTheProgramFolderIsLocked() {
#ifdef _WIN32
    // The Windows side's probe file is tested in tests/platform (path_access).
    QSKIP("needs POSIX modes, users and mounts; Wine, which runs the Windows build, enforces no access control lists");
#else
    QFETCH(Lock, lock);
    QFETCH(bool, chosen);
    TemporaryFolder scratch;
    // Reachable by an unprivileged user; the program's folder below it.
    QVERIFY(::chmod(QFile::encodeName(scratch.path()).constData(), 0755) == 0);
    const std::string programFolder = scratch.path().toStdString() + "/program/";
    QVERIFY(::mkdir(programFolder.c_str(), 0755) == 0);
    QVERIFY(::chmod(programFolder.c_str(), lock == Lock::kModeBits ? 0555 : 0777) == 0);

    const ChildChoice choice = ChooseWithLock(programFolder, lock);

    if (!choice.skipped.empty()) QSKIP(qPrintable(QString::fromStdString(choice.skipped)));
    QCOMPARE(choice.chosen, chosen ? programFolder : std::string());
#endif
  }

 private:
  std::unique_ptr<QWidget> owner_;
};

PALLIMOR_UI_SUITE(QtDialogsTest, "qt_dialogs");
#include "qt_dialogs_test.moc"
