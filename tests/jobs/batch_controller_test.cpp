#include "jobs/batch_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "jobs/command_line.h"
#include "jobs/program_state.h"
#include "support/archive_builder.h"
#include "temp_folder.h"
#include "test_ui.h"

namespace pallimor {
namespace {

using testkit::RecordingWindows;
using testkit::TempFolder;
using testkit::UiThread;

const std::string kCannotRead = "warning ファイルが読めません。 | ";
const std::string kCannotWrite = "warning ファイルが書けません。 | File Status";

std::string Text(int number, int count) {
  char text[32];
  std::snprintf(text, sizeof text, "text (%03d/%03d)", number, count);
  return text;
}

// What one job of `images` images shows, from greying the menu to closing
// its progress box. `images` -1: a file too small to examine.
std::vector<std::string> JobLines(int images) {
  std::vector<std::string> lines = {"menu off", "box", "text (---/---)"};
  if (images >= 0) lines.push_back("text (解析中)");
  for (int k = 0; k < images; ++k) {
    lines.push_back(Text(k, images));
    lines.push_back("refresh");
  }
  lines.push_back("menu on");
  lines.push_back("box closed");
  return lines;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(state, nullptr);
    MakeController(root.AddFolder("out") + "/");
  }

  void TearDown() override { DestroyController(); }

  void MakeController(std::string outputDirectory) {
    DestroyController();
    state->outputDirectory = std::move(outputDirectory);
    controller = std::make_unique<BatchController>(*state, windows, ui);
  }
  // On the user-interface thread, where the controller lives.
  void DestroyController() {
    if (controller) ui.Run([&] { controller.reset(); });
  }

  // An archive of small images in the table layout.
  std::string Archive(const std::string& name, int images) {
    std::mt19937 rng(static_cast<unsigned>(images));
    std::vector<testkit::TestImage> list;
    for (int k = 0; k < images; ++k) list.push_back(testkit::RandomImage(rng, 20 + k, 10));
    const testkit::Bytes bytes = testkit::BuildTableArchive(list);
    return root.AddFile(name, std::string(bytes.begin(), bytes.end()));
  }

  // Fills the list as the program's entry does and starts the batch.
  void StartWithArguments(const std::vector<std::string>& paths) {
    std::vector<const char*> arguments;
    for (const std::string& path : paths) arguments.push_back(path.c_str());
    ASSERT_TRUE(ui.Run([&] {
      AppendArguments(arguments, *state->list);
      controller->TakeNext();
    }));
  }

  void OnUi(const std::function<void()>& task) { ASSERT_TRUE(ui.Run(task)); }

  bool BatchOver() { return !controller->JobActive() && state->list->Empty() && state->list->cursor() == 0; }
  void WaitForBatchEnd() { ASSERT_TRUE(ui.WaitUntil([&] { return BatchOver(); })); }

  // Every name in the output folder, temporary files included.
  std::vector<std::string> OutputFiles() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(root / "out", ignored)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs `action` (posted, as a separate event) the first time `line` is recorded.
  void OnFirst(const std::string& line, std::function<void()> action) {
    windows.onEvent = [this, line, action = std::move(action), done = false](const std::string& recorded) mutable {
      if (done || recorded != line) return;
      done = true;
      ui.Post(action);
    };
  }

  TempFolder root;
  std::unique_ptr<ProgramState> state = ProgramState::Create();
  UiThread ui;
  RecordingWindows windows{&ui, state ? state->canvas.get() : nullptr};
  std::unique_ptr<BatchController> controller;
};

TEST_F(BatchTest, ABatchRunsItsEntriesOneJobAtATimeInListOrder) {
  const std::string a = Archive("a.grp", 1);
  const std::string b = Archive("b.grp", 2);
  const std::string c = Archive("c.grp", 3);
  const std::string dropped = Archive("d.grp", 2);
  // Dropped while the first job runs: it waits behind the command line's
  // entries. The greyed Convert command does nothing meanwhile.
  OnFirst("text (000/001)", [&] {
    controller->HandleDrop({dropped});
    controller->Convert();
  });

  StartWithArguments({a, b, c});
  WaitForBatchEnd();

  EXPECT_EQ(windows.lines(), Join({JobLines(1), JobLines(2), JobLines(3), JobLines(2)}));
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"A00.BMP", "B00.BMP", "B01.BMP", "C00.BMP", "C01.BMP",
                                                     "C02.BMP", "D00.BMP", "D01.BMP"}));
  OnUi([&] { EXPECT_EQ(controller->ConversionMode(), kModeFromList); });
}

TEST_F(BatchTest, ConvertShowsTheRoadOfOneArchive) {
  windows.openAnswers = {Archive("face01.grp", 12)};

  OnUi([&] { controller->Convert(); });
  WaitForBatchEnd();

  EXPECT_EQ(windows.lines(), Join({{"ask file"}, JobLines(12)}));
  std::vector<std::string> expected;
  for (const char* number : {"00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "0A", "0B"}) {
    expected.push_back(std::string("FACE01") + number + ".BMP");
  }
  EXPECT_EQ(OutputFiles(), expected);
  EXPECT_NE(windows.lastCanvasSum, 0u);  // the preview shows the last image
  OnUi([&] { EXPECT_EQ(controller->ConversionMode(), 0u); });
}

TEST_F(BatchTest, CancelStopsTheJobAndDropsTheRestOfTheBatch) {
  const std::string a = Archive("a.grp", 1);
  const std::string b = Archive("b.grp", 3);
  const std::string c = Archive("c.grp", 1);
  OnFirst("text (001/003)", [&] { controller->CancelJob(); });

  StartWithArguments({a, b, c});
  WaitForBatchEnd();

  // Nothing of the second job after the cancel: no preview of its image 1,
  // no file of it, and the third entry never starts.
  const std::vector<std::string> cancelled = {"menu off",       "box",     "text (---/---)", "text (解析中)",
                                              "text (000/003)", "refresh", "text (001/003)", "menu on",
                                              "box closed"};
  EXPECT_EQ(windows.lines(), Join({JobLines(1), cancelled}));
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"A00.BMP", "B00.BMP"}));

  // A later drop while idle starts a new batch with its first file.
  const std::string d = Archive("d.grp", 1);
  OnUi([&] { controller->HandleDrop({c, d}); });
  WaitForBatchEnd();
  OnUi([&] { controller->Shutdown(); });  // joins every worker, the cancelled one included

  EXPECT_EQ(windows.lines(), Join({JobLines(1), cancelled, JobLines(1), JobLines(1)}));
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"A00.BMP", "B00.BMP", "C00.BMP", "D00.BMP"}));
}

TEST_F(BatchTest, AViewJobWritesNothingAndFilesDroppedMeanwhileAreConvertedAfterIt) {
  windows.openAnswers = {Archive("view.grp", 2)};
  const std::string dropped = Archive("d.grp", 1);
  unsigned modeDuringView = 99;
  OnFirst("refresh", [&] {
    modeDuringView = controller->ConversionMode();
    controller->HandleDrop({dropped});
  });

  OnUi([&] { controller->View(); });
  WaitForBatchEnd();

  EXPECT_EQ(windows.lines(), Join({{"ask file"}, JobLines(2), JobLines(1)}));
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"D00.BMP"});
  EXPECT_EQ(modeDuringView, kModeViewOnly);  // the drop did not change it
  OnUi([&] { EXPECT_EQ(controller->ConversionMode(), kModeFromList); });
}

TEST_F(BatchTest, EntriesThatCannotBeOpenedAreSkippedAfterTheirWarning) {
  const std::string a = Archive("a.grp", 1);
  const std::string missing = root / "missing.grp";
  const std::string folder = root.AddFolder("folder.grp");
  const std::string notAnArchive = root.AddFile("zeros.grp", std::string(64, '\0'));
  const std::string tooSmall = root.AddFile("small.grp", std::string(63, 'x'));
  const std::string c = Archive("c.grp", 1);

  StartWithArguments({a, missing, folder, notAnArchive, tooSmall, c});
  WaitForBatchEnd();

  // An archive that yields no image still runs as a job, and the batch goes on.
  EXPECT_EQ(windows.lines(), Join({JobLines(1), {kCannotRead + missing, kCannotRead + folder}, JobLines(0),
                                   JobLines(-1), JobLines(1)}));
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"A00.BMP", "C00.BMP"}));
}

TEST_F(BatchTest, AFileThatCannotBeWrittenIsReportedWhileTheWorkerWaits) {
  const std::string longFolder = root.path() + "/" + std::string(240, 'd') + "/";
  for (const std::string& directory : {root / "nowhere/", longFolder}) {
    MakeController(directory);
    const std::size_t before = windows.lines().size();
    windows.openAnswers = {Archive("two.grp", 2)};

    OnUi([&] { controller->Convert(); });
    WaitForBatchEnd();

    const std::vector<std::string> lines = windows.lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
              (std::vector<std::string>{"ask file", "menu off", "box", "text (---/---)", "text (解析中)",
                                        "text (000/002)", "refresh", kCannotWrite, "text (001/002)", "refresh",
                                        kCannotWrite, "menu on", "box closed"}))
        << directory.size() << " bytes of folder";
  }
}

TEST_F(BatchTest, TheFolderCommandConvertsWhatItFindsAndItsCancelLeavesTheList) {
  const std::string x = Archive("F/x.grp", 1);
  Archive("F/s/y.grp", 1);
  Archive("F/.cache/z.grp", 1);
  windows.folderAnswers = {root / "F"};

  OnUi([&] { controller->Folder(); });
  WaitForBatchEnd();

  EXPECT_EQ(windows.lines(), Join({{"ask folder"}, JobLines(1), JobLines(1)}));
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"X00.BMP", "Y00.BMP"}));

  // Cancelled dialogs: Folder leaves a waiting list alone, Convert empties it.
  OnUi([&] {
    state->list->Append(x);
    controller->Folder();
    EXPECT_FALSE(state->list->Empty());
    controller->Convert();
    EXPECT_TRUE(state->list->Empty());
    EXPECT_FALSE(controller->JobActive());
  });
  EXPECT_EQ(windows.Count("box"), 2u);
}

// Closing the program while a job runs, at different points of the worker.
struct CloseCase {
  const char* name;
  const char* when;    // the first line at which the program closes
  bool insideHandOff;  // right inside that hand-off, the worker waiting for it
  bool destroy;        // the controller and the blocks are destroyed, not only shut down
  std::size_t lines;   // lines recorded in all: up to and including `when`
  std::vector<std::string> files;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class CloseDuringJobTest : public BatchTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseDuringJobTest, NoFurtherFileIsWrittenAndTheWorkerEnds) {
  const CloseCase& c = GetParam();
  windows.openAnswers = {Archive("many.grp", 12)};
  bool closed = false;
  auto close = [&] {
    if (c.destroy) {
      controller.reset();
      state.reset();
    } else {
      controller->Shutdown();
    }
    closed = true;
  };
  windows.onEvent = [&, done = false](const std::string& line) mutable {
    if (done || line != c.when) return;
    done = true;
    if (c.insideHandOff) {
      close();
    } else {
      ui.Post(close);
    }
  };

  OnUi([&] { controller->Convert(); });
  ASSERT_TRUE(ui.WaitUntil([&] { return closed; }));

  const std::vector<std::string> all = {"ask file",       "menu off", "box",           "text (---/---)",
                                        "text (解析中)",   "text (000/012)", "refresh", "text (001/012)"};
  const std::vector<std::string> expected(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.lines));
  EXPECT_EQ(windows.lines(), expected);
  EXPECT_EQ(OutputFiles(), c.files);
  if (controller) {
    OnUi([&] {
      EXPECT_FALSE(controller->JobActive());
      controller->Convert();  // no job starts once closing
    });
    EXPECT_EQ(windows.lines(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Points, CloseDuringJobTest,
    ::testing::Values(CloseCase{"AfterAProgressHandOff", "text (001/012)", false, false, 8, {"MANY00.BMP"}},
                      CloseCase{"InsideAProgressHandOff", "text (001/012)", true, false, 8, {"MANY00.BMP"}},
                      CloseCase{"InsideThePreviewHandOff", "refresh", true, false, 7, {}},
                      CloseCase{"DestroyingControllerAndBlocks", "text (001/012)", false, true, 8, {"MANY00.BMP"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(BatchTest, ClosingWhileAWarningBoxHoldsTheWorkerEndsItBeforeTheBoxCloses) {
  MakeController(root / "nowhere/");
  windows.holdWarnings = true;
  windows.openAnswers = {Archive("three.grp", 3)};
  OnFirst(kCannotWrite, [&] {
    // Runs in the warning box's own loop, the worker waiting behind the box.
    controller->Shutdown();
    windows.Record("shut down");
    windows.ReleaseWarning();
  });

  OnUi([&] { controller->Convert(); });
  ASSERT_TRUE(ui.WaitUntil([&] { return windows.Count("shut down") == 1; }));
  OnUi([] {});  // the warning box has returned

  EXPECT_EQ(windows.lines(), (std::vector<std::string>{"ask file", "menu off", "box", "text (---/---)",
                                                       "text (解析中)", "text (000/003)", "refresh", kCannotWrite,
                                                       "shut down"}));
  OnUi([&] { EXPECT_FALSE(controller->JobActive()); });
}

}  // namespace
}  // namespace pallimor
