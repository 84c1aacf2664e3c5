// Output folders that cannot take the files: read-only, missing, vanishing
// during a run, full, or so deep that the names do not fit their buffer.
// Every failed image is named, the images that can be written still are,
// and no file is left half written or lost: an existing file of the same
// name keeps its old contents when its replacement fails.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/conversion.h"
#include "fault_support.h"
#include "output/bmp_writer.h"
#include "output/render.h"
#include "support/recorders.h"

namespace pallimor::faults {
namespace {

namespace fs = std::filesystem;
using Entry = testkit::RecordedProblem;

const Bytes kOldContents = {'o', 'l', 'd'};

std::string CannotWrite() { return std::string(Describe(Problem::kCannotWrite)); }

// A write that failed lost nothing: the folder holds its one old file as it
// was, and no temporary.
void ExpectOnlyTheOldFile(const std::string& folder) {
  const FileMap files = FilesIn(folder);
  ASSERT_EQ(files.size(), 1u) << folder;
  EXPECT_EQ(files.begin()->second, kOldContents) << folder;
  EXPECT_TRUE(HiddenNames(folder).empty()) << folder;
}

TEST(ReadOnlyOutputFolder, EveryImageIsReportedAndOldFilesStay) {
  ScratchFolder scratch;
  const Bytes archive = testkit::BuildTableArchive(TinyImages(2, 11));
  WriteFile(scratch / "RO.grp", archive);
  fs::create_directory(scratch / "out");
  WriteFile(scratch / "out/RO00.BMP", kOldContents);
  ASSERT_EQ(::chmod((scratch / "out").c_str(), 0555), 0);

  // Root writes into any folder: an unprivileged grpconv meets the mode.
  const ToolRun run = RunGrpconv({"-q", "-o", scratch / "out", scratch / "RO.grp"}, Unprivileged());
  if (!run.notStarted.empty()) GTEST_SKIP() << "grpconv cannot run as an unprivileged user here: " << run.notStarted;
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(LinesWith(run.err, "RO00.BMP: " + CannotWrite()).size(), 1u) << run.err;
  EXPECT_EQ(LinesWith(run.err, "RO01.BMP: " + CannotWrite()).size(), 1u) << run.err;
  ExpectOnlyTheOldFile(scratch / "out");
}

TEST(MissingOutputFolder, IsMadeUnlessItCannotBe) {
  ScratchFolder scratch;
  WriteFile(scratch / "A.grp", testkit::BuildTableArchive(TinyImages(1, 1)));

  // Missing: made, with its missing parents, and the files go into it.
  const std::string made = scratch / "new/out";
  ToolRun run = RunGrpconv({"-q", "-o", made, scratch / "A.grp"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(FilesIn(made).size(), 1u);

  // A dry run writes nothing, not even the folder.
  run = RunGrpconv({"-q", "-n", "-o", scratch / "dry", scratch / "A.grp"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(fs::exists(scratch / "dry"));

  // Below a regular file it can never be made: a usage error before any work.
  const std::string belowFile = scratch / "A.grp/below-a-file";
  run = RunGrpconv({"-q", "-o", belowFile, scratch / "A.grp"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find(scratch / "A.grp"), std::string::npos) << run.err;

  // A folder the system refuses to make: one line naming it, exit 1.
  if (!fs::exists("/proc/self")) GTEST_SKIP() << "/proc is not mounted here: no folder the system refuses to make";
  run = RunGrpconv({"-q", "-o", "/proc/pallimor-out", scratch / "A.grp"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("/proc/pallimor-out"), std::string::npos) << run.err;
}

// The folder is removed, or replaced by a regular file, after the first
// image: the others are reported, the run goes on to its end.
TEST(VanishingOutputFolder, CostsTheImagesAfterIt) {
  for (const bool replacedByFile : {false, true}) {
    SCOPED_TRACE(replacedByFile ? "replaced by a file" : "removed");
    ScratchFolder scratch;
    const std::string out = scratch / "out";
    fs::create_directory(out);
    const Bytes archive = testkit::BuildTableArchive(TinyImages(3, 21));
    auto buffers = ArchiveBuffers::Create();
    testkit::RecordingProblems problems;
    testkit::RecordingProgress progress;
    auto writer = BmpWriter::Create(out + "/");
    BackgroundOptions options;
    ImageRenderer renderer(options, {nullptr, nullptr, writer.get()}, problems);
    struct Vanish final : ImageSink {
      ImageSink& inner;
      std::function<void()> after;
      Vanish(ImageSink& i, std::function<void()> a) : inner(i), after(std::move(a)) {}
      void RenderImage(DecodedImage& image, std::string_view baseName, int number) override {
        inner.RenderImage(image, baseName, number);
        if (number == 0) after();
      }
    } sink(renderer, [&] {
      fs::remove_all(out);
      if (replacedByFile) WriteFile(out, kOldContents);
    });
    Palette palette{};
    MemorySource source(archive);
    const RunResult result = ConvertArchive(source, "GONE", *buffers, palette, {sink, progress, problems});
    EXPECT_TRUE(result.converted());
    EXPECT_EQ(result.imagesRendered, 3u);
    EXPECT_EQ(problems.reports, (std::vector<Entry>{{Problem::kCannotWrite, 1, out + "/GONE01.BMP"},
                                                    {Problem::kCannotWrite, 2, out + "/GONE02.BMP"}}));
    if (replacedByFile) {
      EXPECT_EQ(ReadFile(out), kOldContents);
    }
  }
}

// A file-size limit stands for a full disk: the write fails part way.
TEST(FullOutputFolder, KeepsTheOldFileAndWritesWhatFits) {
  ScratchFolder scratch;
  const Bytes small = testkit::BuildTableArchive(TinyImages(3, 31));
  const Bytes big = testkit::BuildTableArchive(std::vector<TestImage>{TinyImage(200, 200, 32)});
  WriteFile(scratch / "SMALL.grp", small);
  WriteFile(scratch / "BIG.grp", big);
  fs::create_directory(scratch / "out");
  WriteFile(scratch / "out/BIG00.BMP", kOldContents);

  ChildSetup limited;
  limited.fileSizeLimit = 20'000;  // the 200 x 200 file needs 41,078 bytes
  const ToolRun run = RunGrpconv({"-q", "-j", "1", "-o", scratch / "out", scratch / "BIG.grp", scratch / "SMALL.grp"}, limited);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(LinesWith(run.err, "BIG00.BMP: " + CannotWrite() + ": File too large").size(), 1u) << run.err;
  const FileMap files = FilesIn(scratch / "out");
  ExpectSameFiles(files, ExpectedFiles(small, "SMALL"), "SMALL");
  ASSERT_TRUE(files.contains("BIG00.BMP"));
  EXPECT_EQ(files.at("BIG00.BMP"), kOldContents);
  EXPECT_TRUE(HiddenNames(scratch / "out").empty());
}

// A write error that only close() reports (some file systems find it
// then) fails the file like any write error: the old file stays, the
// temporary goes, the next archive is written.
TEST(LateWriteError, FromCloseKeepsTheOldFile) {
  ScratchFolder scratch;
  const Bytes archive = testkit::BuildTableArchive(TinyImages(1, 33));
  WriteFile(scratch / "A.grp", archive);
  fs::create_directory(scratch / "out");
  WriteFile(scratch / "out/A00.BMP", kOldContents);

  ChildSetup failingClose;
  // Before the sanitizers' runtime in their builds: it need not come first.
  failingClose.environment.emplace_back("LD_PRELOAD=" PALLIMOR_FAILING_CLOSE);
  failingClose.environment.emplace_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
  const ToolRun run = RunGrpconv({"-q", "-o", scratch / "out", scratch / "A.grp"}, failingClose);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(LinesWith(run.err, "A00.BMP: " + CannotWrite() + ": Input/output error").size(), 1u) << run.err;
  ExpectOnlyTheOldFile(scratch / "out");
}

// A really full file system: a small tmpfs, where root can make one. The
// line names the system's reason.
TEST(FullOutputFolder, SaysNoSpaceIsLeft) {
  ScratchFolder scratch;
  fs::create_directory(scratch / "full");
  if (::mount("pallimor-test", (scratch / "full").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << ")";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{scratch / "full"};
  WriteFile(scratch / "BIG.grp", testkit::BuildTableArchive(std::vector<TestImage>{TinyImage(200, 200, 33)}));

  const ToolRun run = RunGrpconv({"-q", "-o", scratch / "full", scratch / "BIG.grp"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(LinesWith(run.err, "BIG00.BMP: " + CannotWrite() + ": No space left on device (image 0 of").size(), 1u)
      << run.err;
  EXPECT_TRUE(FilesIn(scratch / "full").empty());
  EXPECT_TRUE(HiddenNames(scratch / "full").empty());
}

// The desktop program builds output names in a buffer of 256 bytes: 255
// bytes of name fit, 256 do not, whatever the file system would take.
// grpconv leaves the limit to the system and writes both.
TEST(DeepOutputFolder, NamesLongerThanTheBufferAreRefusedOnlyByTheDesktopWriter) {
  ScratchFolder scratch;
  std::string out = scratch.path();
  while (out.size() + 1 < 248) {
    const std::size_t length = std::min<std::size_t>(100, 248 - out.size() - 2);
    out.append(1, '/').append(length, 'd');
  }
  out += "/";
  ASSERT_EQ(out.size(), 248u);
  fs::create_directories(out);
  const Bytes archive = testkit::BuildTableArchive(TinyImages(1, 41));
  WriteFile(scratch / "A.grp", archive);   // out + "A00.BMP": 255 bytes
  WriteFile(scratch / "AB.grp", archive);  // out + "AB00.BMP": 256 bytes

  auto desktop = BmpWriter::Create(out);
  auto buffers = ArchiveBuffers::Create();
  ASSERT_NE(desktop, nullptr);
  ASSERT_NE(buffers, nullptr);
  Palette palette{};
  const DecodedImage image{buffers->image(), 4, 4, palette};
  EXPECT_TRUE(desktop->Write(image, "A", 0, OutputDepth::kIndexed).written);
  const WriteResult refused = desktop->Write(image, "AB", 0, OutputDepth::kIndexed);
  EXPECT_FALSE(refused.written);
  ASSERT_TRUE(refused.problem.has_value());
  EXPECT_EQ(refused.problem->problem, Problem::kNameTooLong);
  EXPECT_EQ(FilesIn(out).size(), 1u);

  const ToolRun run = RunGrpconv({"-q", "-o", out, scratch / "A.grp", scratch / "AB.grp"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const FileMap files = FilesIn(out);
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(files.count("AB00.BMP"), 1u);
  EXPECT_TRUE(HiddenNames(out).empty());
}

}  // namespace
}  // namespace pallimor::faults
