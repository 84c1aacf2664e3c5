#include "jobs/batch_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "jobs/command_line.h"
#include "jobs/program_state.h"
#include "platform/file_system.h"
#include "support/archive_builder.h"
#include "support/files.h"
#include "support/scratch_folder.h"
#include "support/system.h"
#include "test_ui.h"

namespace pallimor {

void PrintTo(const JobMode& mode, std::ostream* out) {
  *out << (mode.origin == JobOrigin::kList ? "from the list" : "from the dialog")
       << (mode.Writes() ? ", writing" : ", view only");
}

namespace {

using testkit::RecordingEvents;
using testkit::ScratchFolder;
using testkit::UiThread;

const std::string kCannotRead = "cannot read ";
const std::string kCannotWrite = "cannot write";

std::string Progress(int number, int count) {
  char text[32];
  std::snprintf(text, sizeof text, "progress %03d/%03d", number, count);
  return text;
}

// The events of one job of `images` images, from its start to its end.
// `images` -1: a file too small to examine.
std::vector<std::string> JobLines(int images) {
  std::vector<std::string> lines = {"started"};
  if (images >= 0) lines.push_back("progress analysing");
  for (int k = 0; k < images; ++k) {
    lines.push_back(Progress(k, images));
    lines.push_back("preview");
  }
  lines.push_back("ended");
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
    MakeController(root.AddFolder("out") + testkit::kSeparator);
  }

  void TearDown() override { DestroyController(); }

  void MakeController(std::string outputDirectory) {
    DestroyController();
    state->output.directory = std::move(outputDirectory);
    controller = std::make_unique<BatchController>(*state, events, ui);
  }
  // On the user-interface thread, where the controller lives.
  void DestroyController() {
    if (controller) ui.Run([&] { controller.reset(); });
  }

  // A 1 TiB sparse archive of the concatenated layout: its marker scan
  // would read zeros for many minutes. Empty when no such file can be made.
  std::string HugeArchive() {
    std::string head(64, '\0');
    head.replace(1, 4, "TM++");
    const std::string path = root.AddFile("huge.grp", head);
    if (!testkit::MakeSparse(path, std::int64_t{1} << 40)) return {};
    return path;
  }

  // An archive of small images in the table layout.
  std::string Archive(const std::string& name, int images) {
    std::mt19937 rng(static_cast<unsigned>(images));
    std::vector<testkit::TestImage> list;
    for (int k = 0; k < images; ++k) list.push_back(testkit::RandomImage(rng, 20 + k, 10));
    const testkit::Bytes bytes = testkit::BuildTableArchive(list);
    return root.AddFile(name, testkit::Text(bytes));
  }

  // Fills the list as the program's entry does and starts the batch;
  // `listed` runs in between.
  void StartWithArguments(const std::vector<std::string>& paths, const std::function<void()>& listed = {}) {
    std::vector<const char*> arguments;
    for (const std::string& path : paths) arguments.push_back(path.c_str());
    ASSERT_TRUE(ui.Run([&] {
      AppendArguments(arguments, *state->list);
      if (listed) listed();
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
    events.onEvent = [this, line, action = std::move(action), done = false](const std::string& recorded) mutable {
      if (done || recorded != line) return;
      done = true;
      ui.Post(action);
    };
  }

  ScratchFolder root;
  std::unique_ptr<ProgramState> state = ProgramState::Create();
  UiThread ui;
  RecordingEvents events{&ui, state ? state->canvas.get() : nullptr};
  std::unique_ptr<BatchController> controller;
};

TEST_F(BatchTest, ABatchRunsItsEntriesOneJobAtATimeInListOrder) {
  const std::string a = Archive("a.grp", 1);
  const std::string b = Archive("b.grp", 2);
  const std::string c = Archive("c.grp", 3);
  const std::string dropped = Archive("d.grp", 2);
  // Dropped while the first job runs: it waits behind the command line's
  // entries. The greyed Convert command does nothing meanwhile.
  OnFirst("progress 000/001", [&] {
    controller->HandleDrop({dropped});
    controller->Convert();
  });

  StartWithArguments({a, b, c});
  WaitForBatchEnd();

  EXPECT_EQ(events.lines(), Join({JobLines(1), JobLines(2), JobLines(3), JobLines(2)}));
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"A00.BMP", "B00.BMP", "B01.BMP", "C00.BMP", "C01.BMP",
                                                     "C02.BMP", "D00.BMP", "D01.BMP"}));
  OnUi([&] { EXPECT_EQ(controller->Mode(), kListMode); });
}

TEST_F(BatchTest, ConvertShowsTheRoadOfOneArchive) {
  events.openAnswers = {Archive("face01.grp", 12)};

  OnUi([&] { controller->Convert(); });
  WaitForBatchEnd();

  EXPECT_EQ(events.lines(), Join({{"ask file"}, JobLines(12)}));
  std::vector<std::string> expected;
  for (const char* number : {"00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "0A", "0B"}) {
    expected.push_back(std::string("FACE01") + number + ".BMP");
  }
  EXPECT_EQ(OutputFiles(), expected);
  EXPECT_NE(events.lastCanvasSum, 0u);  // the preview shows the last image
  OnUi([&] { EXPECT_EQ(controller->Mode(), kConvertMode); });
}

TEST_F(BatchTest, CancelStopsTheJobAndDropsTheRestOfTheBatch) {
  const std::string a = Archive("a.grp", 1);
  const std::string b = Archive("b.grp", 3);
  const std::string c = Archive("c.grp", 1);
  OnFirst("progress 001/003", [&] { controller->CancelJob(); });

  StartWithArguments({a, b, c});
  WaitForBatchEnd();

  // Nothing of the second job after the cancel: no preview of its image 1,
  // no file of it, and the third entry never starts.
  const std::vector<std::string> cancelled = {"started", "progress analysing", "progress 000/003", "preview",
                                              "progress 001/003", "ended"};
  EXPECT_EQ(events.lines(), Join({JobLines(1), cancelled}));
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"A00.BMP", "B00.BMP"}));

  // A later drop while idle starts a new batch with its first file.
  const std::string d = Archive("d.grp", 1);
  OnUi([&] { controller->HandleDrop({c, d}); });
  WaitForBatchEnd();
  OnUi([&] {
    controller->Shutdown();
    EXPECT_TRUE(controller->WaitForWorkers(std::chrono::seconds(10)));  // the cancelled one included
  });

  EXPECT_EQ(events.lines(), Join({JobLines(1), cancelled, JobLines(1), JobLines(1)}));
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"A00.BMP", "B00.BMP", "C00.BMP", "D00.BMP"}));
}

TEST_F(BatchTest, AViewJobWritesNothingAndFilesDroppedMeanwhileAreConvertedAfterIt) {
  events.openAnswers = {Archive("view.grp", 2)};
  const std::string dropped = Archive("d.grp", 1);
  std::optional<JobMode> modeDuringView;
  OnFirst("preview", [&] {
    modeDuringView = controller->Mode();
    controller->HandleDrop({dropped});
  });

  OnUi([&] { controller->View(); });
  WaitForBatchEnd();

  EXPECT_EQ(events.lines(), Join({{"ask file"}, JobLines(2), JobLines(1)}));
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"D00.BMP"});
  EXPECT_EQ(modeDuringView, kViewMode);  // the drop did not change it
  OnUi([&] { EXPECT_EQ(controller->Mode(), kListMode); });
}

// Unpack and pack run as jobs of their own, with no preview: nothing asked while nothing is replaced, No keeps what is there.
TEST_F(BatchTest, UnpackThenPackRunAsJobsAndAskBeforeReplacing) {
  const std::string a = Archive("a.grp", 2);
  events.openAnswers = {a, a};
  events.replaceAnswers = {false};
  OnUi([&] { controller->Unpack(); });
  WaitForBatchEnd();
  OnUi([&] { controller->Unpack(); });
  WaitForBatchEnd();
  const std::string folder = state->output.directory + "A" + platform::kSeparator;  // as the unpacker names it
  events.folderAnswers = {root / "out/A", root / "out/A"};
  events.replaceAnswers = {true};
  OnUi([&] { controller->Pack(); });
  WaitForBatchEnd();
  OnUi([&] { controller->Pack(); });
  WaitForBatchEnd();

  // The progress box counts the images as a conversion does; the preview stays as it was.
  const std::vector<std::string> packLines = {"started", Progress(0, 2), Progress(1, 2), "ended"};
  EXPECT_EQ(events.lines(), Join({{"ask file", "started", "progress analysing", Progress(0, 2), Progress(1, 2), "ended"},
                                  {"ask file", "ask replace " + folder},
                                  {"ask folder"},
                                  packLines,
                                  {"ask folder", "ask replace " + root / "out/A.GRP"},
                                  packLines}));
  EXPECT_TRUE(std::filesystem::exists(folder + "archive.json"));
  EXPECT_TRUE(std::filesystem::exists(root / "out/A.GRP"));
}

// A stop at an unpack's or a pack's progress ends the job there: no archive.json, no archive.
TEST_F(BatchTest, UnpackAndPackStopAtTheirProgress) {
  const std::string a = Archive("a.grp", 3);
  events.openAnswers = {a};
  OnFirst(Progress(1, 3), [&] { controller->CancelJob(); });
  OnUi([&] { controller->Unpack(); });
  WaitForBatchEnd();
  EXPECT_EQ(events.lines(),
            (std::vector<std::string>{"ask file", "started", "progress analysing", Progress(0, 3), Progress(1, 3), "ended"}));
  // The folder's archive.json is only the mark of an unfinished unpack.
  const std::string text = testkit::Text(testkit::ReadFile(root / "out/A/archive.json"));
  EXPECT_NE(text.find("\"unfinished\": true"), std::string::npos) << text;

  const std::string packed = Archive("b.grp", 3);
  events.openAnswers = {packed};
  events.onEvent = {};
  OnUi([&] { controller->Unpack(); });
  WaitForBatchEnd();
  const std::size_t before = events.lines().size();
  events.folderAnswers = {root / "out/B"};
  OnFirst(Progress(1, 3), [&] { controller->CancelJob(); });
  OnUi([&] { controller->Pack(); });
  WaitForBatchEnd();
  const std::vector<std::string> lines = events.lines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
            (std::vector<std::string>{"ask folder", "started", Progress(0, 3), Progress(1, 3), "ended"}));
  EXPECT_FALSE(std::filesystem::exists(root / "out/B.GRP"));
}

// A pack's notes (here an image that archive.json does not list) come in one warning before the job ends, and
// the archive is written; a pack without notes tells none.
TEST_F(BatchTest, PackTellsItsNotesInOneWarning) {
  const std::string a = Archive("a.grp", 1);
  events.openAnswers = {a};
  OnUi([&] { controller->Unpack(); });
  WaitForBatchEnd();
  root.AddFile("out/A/EXTRA.PNG", "not looked at");
  root.AddFile("out/A/ZZ.BMP", "not looked at");
  const std::size_t before = events.lines().size();
  events.folderAnswers = {root / "out/A"};
  OnUi([&] { controller->Pack(); });
  WaitForBatchEnd();

  const std::string folder = root / "out/A";
  const std::string notes = "notes\n" + folder + platform::kSeparator + "EXTRA.PNG: not in archive.json, not packed\n" +
                            folder + platform::kSeparator + "ZZ.BMP: not in archive.json, not packed";
  const std::vector<std::string> lines = events.lines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
            (std::vector<std::string>{"ask folder", "started", Progress(0, 1), notes, "ended"}));
  EXPECT_TRUE(std::filesystem::exists(root / "out/A.GRP"));
}

// Browsing after a conversion: each image shown again by a worker of its
// own, with no job events and no file; images asked while one is shown
// follow it, the last one asked winning; a drop meanwhile waits for it.
TEST_F(BatchTest, BrowsingShowsOneImageAtATimeAndWritesNothing) {
  const std::string a = Archive("a.grp", 3);
  const std::string d = Archive("d.grp", 1);
  StartWithArguments({a});
  WaitForBatchEnd();
  OnUi([&] {
    const std::optional<BrowsePosition> position = controller->Browsable();
    ASSERT_TRUE(position);
    EXPECT_EQ(position->path, a);
    EXPECT_EQ(position->shown, 2u);
    EXPECT_EQ(position->count, 3u);
  });
  // The files only: the writer keeps the folder open (on Windows it cannot be removed then).
  for (const std::string& name : OutputFiles()) std::filesystem::remove(testkit::FsPath(root / ("out/" + name)));
  const std::size_t before = events.lines().size();
  events.browsing = true;

  OnUi([&] {
    controller->ShowImage(0);
    controller->ShowImage(1);  // both wait for the first
    controller->ShowImage(0);
    controller->HandleDrop({d});
    controller->ShowImage(7);  // past the end: nothing
  });
  WaitForBatchEnd();
  events.browsing = false;

  const std::vector<std::string> lines = events.lines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
            Join({{"preview", "shown 0/3 " + a, "preview", "shown 0/3 " + a}, JobLines(1)}));
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"D00.BMP"});
  OnUi([&] { EXPECT_EQ(controller->Browsable()->path, d); });
}

// An archive gone since its job: one warning, and browsing ends.
TEST_F(BatchTest, BrowsingAnArchiveThatIsGoneEndsIt) {
  const std::string a = Archive("a.grp", 2);
  StartWithArguments({a});
  WaitForBatchEnd();
  std::filesystem::remove(a);
  OnUi([&] {
    controller->ShowImage(0);
    controller->ShowImage(1);
    EXPECT_FALSE(controller->Browsable());
  });
  EXPECT_EQ(events.Count("cannot read " + a), 1u);
}

TEST_F(BatchTest, EntriesThatCannotBeOpenedAreSkippedAfterTheirWarning) {
  const std::string a = Archive("a.grp", 1);
  const std::string missing = root / "missing.grp";
  const std::string folder = root / "folder.grp";  // a folder only once listed
  const std::string notAnArchive = root.AddFile("zeros.grp", std::string(64, '\0'));
  const std::string tooSmall = root.AddFile("small.grp", std::string(63, 'x'));
  const std::string c = Archive("c.grp", 1);

  StartWithArguments({a, missing, folder, notAnArchive, tooSmall, c}, [&] { root.AddFolder("folder.grp"); });
  WaitForBatchEnd();

  // An archive that yields no image still runs as a job, and the batch goes on.
  EXPECT_EQ(events.lines(), Join({JobLines(1), {kCannotRead + missing, kCannotRead + folder}, JobLines(0),
                                   JobLines(-1), JobLines(1)}));
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"A00.BMP", "C00.BMP"}));
}

TEST_F(BatchTest, AFileThatCannotBeWrittenIsReportedWhileTheWorkerWaits) {
  const std::string longFolder = root.path() + "/" + std::string(240, 'd') + "/";
  for (const std::string& directory : {root / "nowhere/", longFolder}) {
    MakeController(directory);
    const std::size_t before = events.lines().size();
    events.openAnswers = {Archive("two.grp", 2)};

    OnUi([&] { controller->Convert(); });
    WaitForBatchEnd();

    const std::vector<std::string> lines = events.lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
              (std::vector<std::string>{"ask file", "started", "progress analysing", "progress 000/002", "preview",
                                        kCannotWrite, "progress 001/002", "preview", kCannotWrite, "ended"}))
        << directory.size() << " bytes of folder";
  }
}

TEST_F(BatchTest, TheFolderCommandConvertsWhatItFindsAndItsCancelLeavesTheList) {
  const std::string x = Archive("F/x.grp", 1);
  Archive("F/s/y.grp", 1);
  Archive("F/.cache/z.grp", 1);
  events.folderAnswers = {root / "F"};

  OnUi([&] { controller->Folder(); });
  WaitForBatchEnd();

  EXPECT_EQ(events.lines(), Join({{"ask folder"}, JobLines(1), JobLines(1)}));
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"X00.BMP", "Y00.BMP"}));

  // Cancelled dialogs: Folder leaves a waiting list alone, Convert empties it.
  OnUi([&] {
    ASSERT_EQ(state->list->Append(x), std::nullopt);
    controller->Folder();
    EXPECT_FALSE(state->list->Empty());
    controller->Convert();
    EXPECT_TRUE(state->list->Empty());
    EXPECT_FALSE(controller->JobActive());
  });
  EXPECT_EQ(events.Count("started"), 2u);
}

// Cancel while a huge archive is analysed: the job ends at once, the next
// job starts (its worker waits, off this thread, for the cancelled one to
// leave the blocks) and converts; no call on this thread waits for the scan.
TEST_F(BatchTest, CancelDuringTheAnalysisOfAHugeArchiveEndsPromptly) {
  const std::string huge = HugeArchive();
  if (huge.empty()) GTEST_SKIP() << "no sparse file of 1 TiB here";
  const std::string next = Archive("next.grp", 2);
  events.openAnswers = {next};
  OnFirst("progress analysing", [&] {
    controller->CancelJob();
    controller->Convert();  // at once, while the cancelled worker may still scan
  });

  StartWithArguments({huge});
  // Generous: the point is that it ends, not how fast.
  WaitForBatchEnd();
  ASSERT_TRUE(ui.WaitUntil([&] { return events.Count("ended") == 2; }));
  OnUi([&] {
    controller->Shutdown();
    EXPECT_TRUE(controller->WaitForWorkers(std::chrono::seconds(10)));
  });

  EXPECT_EQ(events.lines(), Join({{"started", "progress analysing", "ended", "ask file"}, JobLines(2)}));
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"NEXT00.BMP", "NEXT01.BMP"}));
}

// Closing the program while a huge archive is analysed: the shutdown returns
// at once and the worker ends within one window of the scan.
TEST_F(BatchTest, CloseDuringTheAnalysisOfAHugeArchiveEndsPromptly) {
  const std::string huge = HugeArchive();
  if (huge.empty()) GTEST_SKIP() << "no sparse file of 1 TiB here";
  bool ended = false;
  OnFirst("progress analysing", [&] {
    controller->Shutdown();
    ended = controller->WaitForWorkers(std::chrono::seconds(10));
  });

  StartWithArguments({huge});
  ASSERT_TRUE(ui.WaitUntil([&] { return ended; }));
  EXPECT_EQ(events.lines(), (std::vector<std::string>{"started", "progress analysing"}));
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
  events.openAnswers = {Archive("many.grp", 12)};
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
  events.onEvent = [&, done = false](const std::string& line) mutable {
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

  const std::vector<std::string> all = {"ask file",         "started", "progress analysing", "progress 000/012",
                                        "preview",          "progress 001/012"};
  const std::vector<std::string> expected(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.lines));
  EXPECT_EQ(events.lines(), expected);
  EXPECT_EQ(OutputFiles(), c.files);
  if (controller) {
    OnUi([&] {
      EXPECT_FALSE(controller->JobActive());
      controller->Convert();  // no job starts once closing
    });
    EXPECT_EQ(events.lines(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Points, CloseDuringJobTest,
    ::testing::Values(CloseCase{"AfterAProgressHandOff", "progress 001/012", false, false, 6, {"MANY00.BMP"}},
                      CloseCase{"InsideAProgressHandOff", "progress 001/012", true, false, 6, {"MANY00.BMP"}},
                      CloseCase{"InsideThePreviewHandOff", "preview", true, false, 5, {}},
                      CloseCase{"DestroyingControllerAndBlocks", "progress 001/012", false, true, 6, {"MANY00.BMP"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(BatchTest, ClosingWhileAWarningBoxHoldsTheWorkerEndsItBeforeTheBoxCloses) {
  MakeController(root / "nowhere/");
  events.holdWarnings = true;
  events.openAnswers = {Archive("three.grp", 3)};
  OnFirst(kCannotWrite, [&] {
    // Runs in the warning box's own loop, the worker waiting behind the box.
    controller->Shutdown();
    events.Record("shut down");
    events.ReleaseWarning();
  });

  OnUi([&] { controller->Convert(); });
  ASSERT_TRUE(ui.WaitUntil([&] { return events.Count("shut down") == 1; }));
  OnUi([] {});  // the warning box has returned

  EXPECT_EQ(events.lines(), (std::vector<std::string>{"ask file", "started", "progress analysing",
                                                      "progress 000/003", "preview", kCannotWrite, "shut down"}));
  OnUi([&] { EXPECT_FALSE(controller->JobActive()); });
}

}  // namespace
}  // namespace pallimor
