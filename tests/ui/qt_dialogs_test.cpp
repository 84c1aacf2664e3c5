// The dialogs as Qt shows them, answered from inside their event loops: the
// open-file dialog's filter in any letter case, the folder dialog, the
// colour chooser's start and fresh custom colours, the warning box; and the
// choice of the output folder.

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ui/output_folder.h"
#include "ui/qt_user_dialogs.h"
#include "ui/ui_texts.h"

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

}  // namespace

class QtDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    owner_ = std::make_unique<QWidget>();
    owner_->show();
  }
  void cleanup() { owner_.reset(); }

  void openFileOffersArchivesInAnyLetterCase() {
    QTemporaryDir folder;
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
    QTemporaryDir folder;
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
    QTemporaryDir folder;
    const std::string programFolder = folder.path().toStdString() + "/";
    QCOMPARE(ChooseOutputDirectory(programFolder), programFolder);
    QCOMPARE(ChooseOutputDirectory(""), std::string());
    // A folder the program cannot write to (here: one that is gone) leaves
    // the files to the current directory.
    QCOMPARE(ChooseOutputDirectory(programFolder + "gone/"), std::string());
  }

  void anInstalledProgramWritesIntoTheCurrentFolder() {
    QTemporaryDir prefix;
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

 private:
  std::unique_ptr<QWidget> owner_;
};

QTEST_MAIN(QtDialogsTest)
#include "qt_dialogs_test.moc"
