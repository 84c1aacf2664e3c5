/*
 * Checks how an archive is opened, either from the list's current entry or from the user's choice
 * in a dialog. For the list origin a test calls Append and then TakeNext, because OpenSource works
 * on the entry taken last. For the dialog origin the choices come from openAnswers. The result
 * carries an open archive, a problem, or neither when the user cancels, and the recorded lines
 * show what the user was told.
 */
#include "jobs/open_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system_error.h"
#include "support/scratch_folder.h"
#include "support/system.h"
#include "test_ui.h"

namespace pallimor {
namespace {

using testkit::RecordingEvents;
using testkit::ScratchFolder;

class OpenSourceTest : public ::testing::Test {
 protected:
  // A file whose full path is exactly `length` bytes.
  std::string FileWithPathLength(std::size_t length, char fill) {
    // One byte goes to the slash and four to .grp, so the root path must leave room for them or
    // the unsigned subtraction wraps. With a 20-byte root and length 248 the name has 227 bytes,
    // 223 of them fill.
    const std::size_t nameLength = length - root.path().size() - 1;
    return root.AddFile(std::string(nameLength - 4, fill) + ".grp", "archive");
  }

  ScratchFolder root;
  RecordingEvents events;
  std::unique_ptr<PendingList> list = PendingList::Create();
};

TEST_F(OpenSourceTest, OpensTheCurrentEntryAndDerivesItsBaseName) {
  const std::string path = root.AddFile("face01.grp", "0123456789");
  list->Append(path);
  list->Append("next.grp");
  list->TakeNext();

  OpenedSource source = OpenSource(events, *list, JobOrigin::kList);

  ASSERT_TRUE(source.archive.has_value());
  EXPECT_EQ(source.problem, std::nullopt);
  EXPECT_TRUE(source.archive->file.IsOpen());
  EXPECT_EQ(source.archive->file.Size().value, 10);
  EXPECT_EQ(source.archive->baseName, "FACE01");
  EXPECT_TRUE(events.lines().empty());
  EXPECT_EQ(list->TakeNext(), "next.grp");  // the list is left alone
}

TEST_F(OpenSourceTest, AnEntryThatCannotBeReadIsToldWithItsPath) {
  // The folder is named like an archive and the 248-byte file really exists, so these two cases
  // fail for their kind and their length, not for a missing file.
  const struct {
    const char* what;
    std::string path;
    int reason;
  } cases[] = {
      {"missing", root / "missing.grp", platform::kNoSuchFile},
      {"a folder", root.AddFolder("folder.grp"), platform::kIsFolder},
      {"empty", "", testkit::kNoSuchPath},
      {"over 247 bytes", FileWithPathLength(248, 'o'), platform::kNameTooLong},
  };
  for (const auto& c : cases) {
    RecordingEvents recorder;
    list->Clear();
    list->Append(c.path);
    list->TakeNext();

    const OpenedSource source = OpenSource(recorder, *list, JobOrigin::kList);

    EXPECT_EQ(source.problem, (Failure{Problem::kReadFailed, c.reason})) << c.what;
    EXPECT_FALSE(source.archive.has_value()) << c.what;
    EXPECT_EQ(recorder.lines(), std::vector<std::string>{"cannot read " + c.path}) << c.what;
  }
}

TEST_F(OpenSourceTest, OpensEntriesOfUpTo247Bytes) {
  // The list takes entries of up to 259 bytes, but opening one stops at 247, so this is the last
  // length that works.
  const std::string path = FileWithPathLength(247, 'k');
  list->Append(path);
  list->TakeNext();

  EXPECT_TRUE(OpenSource(events, *list, JobOrigin::kList).archive.has_value());
}

TEST_F(OpenSourceTest, TheDialogEmptiesTheListEvenWhenCancelled) {
  list->Append("waiting.grp");
  list->TakeNext();

  const OpenedSource source = OpenSource(events, *list, JobOrigin::kDialog);

  EXPECT_FALSE(source.archive.has_value());
  EXPECT_EQ(source.problem, std::nullopt);  // no file chosen is no problem
  EXPECT_EQ(events.lines(), std::vector<std::string>{"ask file"});
  EXPECT_TRUE(list->Empty());
  EXPECT_EQ(list->cursor(), 0u);
}

TEST_F(OpenSourceTest, OpensTheFileChosenInTheDialog) {
  const std::string chosen = root.AddFile("Pic.Grp", "x");
  const std::string tooLong = FileWithPathLength(256, 'd');
  events.openAnswers = {chosen, tooLong, FileWithPathLength(255, 'e')};

  const OpenedSource first = OpenSource(events, *list, JobOrigin::kDialog);
  ASSERT_TRUE(first.archive.has_value());
  EXPECT_EQ(first.archive->baseName, "PIC");
  // A choice over 255 bytes is refused as unreadable, never cut.
  const OpenedSource second = OpenSource(events, *list, JobOrigin::kDialog);
  EXPECT_FALSE(second.archive.has_value());
  EXPECT_EQ(second.problem, (Failure{Problem::kReadFailed, platform::kNameTooLong}));
  // The third answer, 255 bytes, still opens: the dialog's limit lies above the 247 bytes for list
  // entries, and the refusal before it has no lasting effect.
  EXPECT_TRUE(OpenSource(events, *list, JobOrigin::kDialog).archive.has_value());

  EXPECT_EQ(events.lines(), (std::vector<std::string>{"ask file", "ask file", "cannot read " + tooLong, "ask file"}));
}

}  // namespace
}  // namespace pallimor
