#include "jobs/open_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_folder.h"
#include "test_ui.h"

namespace pallimor {
namespace {

using testkit::RecordingWindows;
using testkit::TempFolder;

class OpenSourceTest : public ::testing::Test {
 protected:
  // A file whose full path is exactly `length` bytes.
  std::string FileWithPathLength(std::size_t length, char fill) {
    const std::size_t nameLength = length - root.path().size() - 1;
    return root.AddFile(std::string(nameLength - 4, fill) + ".grp", "archive");
  }

  TempFolder root;
  RecordingWindows windows;
  std::unique_ptr<PendingList> list = PendingList::Create();
  OpenedArchive opened;
};

TEST_F(OpenSourceTest, OpensTheCurrentEntryAndDerivesItsBaseName) {
  const std::string path = root.AddFile("face01.grp", "0123456789");
  list->Append(path);
  list->Append("next.grp");
  list->TakeNext();

  EXPECT_EQ(OpenSource(windows, *list, true, opened), OpenResult::kOpened);

  EXPECT_TRUE(opened.file.IsOpen());
  EXPECT_EQ(opened.file.Size(), 10);
  EXPECT_EQ(opened.baseName, "FACE01");
  EXPECT_TRUE(windows.lines().empty());
  EXPECT_EQ(list->TakeNext(), "next.grp");  // the list is left alone
}

TEST_F(OpenSourceTest, AnEntryThatCannotBeReadWarnsWithItsPathAsCaption) {
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing", root / "missing.grp"},
      {"a folder", root.AddFolder("folder.grp")},
      {"empty", ""},
      {"over 247 bytes", FileWithPathLength(248, 'o')},
  };
  for (const auto& c : cases) {
    RecordingWindows recorder;
    list->Clear();
    list->Append(c.path);
    list->TakeNext();

    EXPECT_EQ(OpenSource(recorder, *list, true, opened), OpenResult::kFailed) << c.what;
    EXPECT_EQ(recorder.lines(), std::vector<std::string>{"warning ファイルが読めません。 | " + c.path}) << c.what;
    EXPECT_FALSE(opened.file.IsOpen()) << c.what;
  }
}

TEST_F(OpenSourceTest, OpensEntriesOfUpTo247Bytes) {
  const std::string path = FileWithPathLength(247, 'k');
  list->Append(path);
  list->TakeNext();

  EXPECT_EQ(OpenSource(windows, *list, true, opened), OpenResult::kOpened);
}

TEST_F(OpenSourceTest, TheDialogEmptiesTheListEvenWhenCancelled) {
  list->Append("waiting.grp");
  list->TakeNext();

  EXPECT_EQ(OpenSource(windows, *list, false, opened), OpenResult::kNoFile);

  EXPECT_EQ(windows.lines(), std::vector<std::string>{"ask file"});
  EXPECT_TRUE(list->Empty());
  EXPECT_EQ(list->cursor(), 0u);
}

TEST_F(OpenSourceTest, OpensTheFileChosenInTheDialog) {
  const std::string chosen = root.AddFile("Pic.Grp", "x");
  const std::string tooLong = FileWithPathLength(256, 'd');
  windows.openAnswers = {chosen, tooLong, FileWithPathLength(255, 'e')};

  EXPECT_EQ(OpenSource(windows, *list, false, opened), OpenResult::kOpened);
  EXPECT_EQ(opened.baseName, "PIC");
  // A choice over 255 bytes is refused with the warning, never cut.
  EXPECT_EQ(OpenSource(windows, *list, false, opened), OpenResult::kFailed);
  EXPECT_EQ(OpenSource(windows, *list, false, opened), OpenResult::kOpened);

  EXPECT_EQ(windows.lines(), (std::vector<std::string>{"ask file", "ask file",
                                                       "warning ファイルが読めません。 | " + tooLong, "ask file"}));
}

}  // namespace
}  // namespace pallimor
