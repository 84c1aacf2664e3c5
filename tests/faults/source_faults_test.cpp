// Archives that change, shrink or fail while they are converted, and paths
// that are no archive at all (folders, devices, pipes, missing or
// unreadable files): the run must neither crash nor hang, must name what
// went wrong, and every file it writes must be whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/conversion.h"
#include "archive/format.h"
#include "fault_support.h"
#include "jobs/open_source.h"
#include "output/bmp_writer.h"
#include "output/render.h"
#include "support/recorders.h"

namespace pallimor::faults {
namespace {

using Entry = testkit::RecordedProblem;

// Serves `before` for its first `switchAfter` reads and `after` from then
// on, as a file that is cut short or replaced while it is being read. A
// read numbered `failing` fails.
class ChangingSource final : public ByteSource {
 public:
  ChangingSource(Bytes before, Bytes after, int switchAfter, int failing = -1, bool sizeFails = false)
      : before_(std::move(before)), after_(std::move(after)), switchAfter_(switchAfter), failing_(failing), sizeFails_(sizeFails) {}
  IoResult Size() override { return sizeFails_ ? IoResult{0, EIO} : IoResult{static_cast<std::int64_t>(before_.size())}; }
  IoResult ReadAt(std::int64_t offset, std::span<std::uint8_t> dst) override {
    const int read = reads_++;
    if (read == failing_) return {0, EIO};
    MemorySource now(read < switchAfter_ ? before_ : after_);
    return now.ReadAt(offset, dst);
  }

 private:
  Bytes before_;
  Bytes after_;
  int switchAfter_;
  int failing_;
  bool sizeFails_;
  int reads_ = 0;
};

// Hands each image to the real renderer, then runs `afterImage`.
class HookedSink final : public ImageSink {
 public:
  HookedSink(ImageSink& inner, std::function<void(int)> afterImage) : inner_(inner), afterImage_(std::move(afterImage)) {}
  void RenderImage(DecodedImage& image, std::string_view baseName, int imageNumber) override {
    inner_.RenderImage(image, baseName, imageNumber);
    afterImage_(imageNumber);
  }

 private:
  ImageSink& inner_;
  std::function<void(int)> afterImage_;
};

class ChangingArchive : public ::testing::Test {
 protected:
  RunResult Convert(ByteSource& source, std::function<void(int)> afterImage = [](int) {}) {
    auto writer = BmpWriter::Create(out.directory());
    ImageRenderer renderer(options, {nullptr, nullptr, writer.get()}, problems);
    HookedSink sink(renderer, std::move(afterImage));
    return ConvertArchive(source, "CUT", *buffers, palette, {sink, progress, problems});
  }

  // The files written must be the first `whole` images exactly as the
  // archive gives them, and nothing half written may be left.
  void ExpectFirstImagesWhole(std::size_t whole) {
    const FileMap expected = ExpectedFiles(archive, "CUT");
    const FileMap files = FilesIn(out.path());
    std::size_t matching = 0;
    for (const auto& [name, bytes] : expected) {
      const auto found = files.find(name);
      if (found != files.end() && found->second == bytes) ++matching;
      if (matching == whole) break;
    }
    EXPECT_EQ(matching, whole);
    EXPECT_TRUE(HiddenNames(out.path()).empty());
  }

  ScratchFolder out;
  std::unique_ptr<ArchiveBuffers> buffers = ArchiveBuffers::Create();
  Palette palette{};
  BackgroundOptions options;
  testkit::RecordingProgress progress;
  testkit::RecordingProblems problems;
  const std::vector<TestImage> images = TinyImages(3, 300);
  const Bytes archive = testkit::BuildTableArchive(images);
  // Where the table says chunk 1 starts.
  const std::size_t chunk1 = LoadU24(archive.data() + 12);
};

// Reads: 0 the first 16 bytes, 1 the table, 2 chunk 0, 3 chunk 1, ...
TEST_F(ChangingArchive, ShrinkingAfterTheFirstImageCostsOnlyTheLaterOnes) {
  ChangingSource source(archive, Bytes(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(chunk1 + 40)), 3);
  const RunResult result = Convert(source);
  EXPECT_TRUE(result.converted());
  EXPECT_EQ(problems.reports, (std::vector<Entry>{{Problem::kChunkTruncated, 1}, {Problem::kRecordShort, 1},
                                                  {Problem::kChunkPastEnd, 2}}));
  ExpectFirstImagesWhole(1);
}

TEST_F(ChangingArchive, ReplacedByAnotherArchiveGivesNoHalfFiles) {
  const Bytes other = testkit::BuildConcatenatedArchive(TinyImages(5, 900));
  ChangingSource source(archive, other, 3);
  const RunResult result = Convert(source);
  EXPECT_TRUE(result.converted());
  EXPECT_EQ(result.imageCount, 3u);
  ExpectFirstImagesWhole(1);
}

struct ReadFailure {
  const char* name;
  int failingRead;
  bool sizeFails;
  std::optional<Problem> fatal;  // what ended the run, none when it converted
  std::vector<Entry> problems;
  std::size_t wholeImages;
};

void PrintTo(const ReadFailure& c, std::ostream* out) { *out << c.name; }

class FailingRead : public ChangingArchive, public ::testing::WithParamInterface<ReadFailure> {};

TEST_P(FailingRead, EndsTheRunOrSkipsTheImageItHits) {
  const ReadFailure& c = GetParam();
  ChangingSource source(archive, archive, 1 << 30, c.failingRead, c.sizeFails);
  const RunResult result = Convert(source);
  EXPECT_EQ(result.fatal ? std::optional(result.fatal->problem) : std::nullopt, c.fatal);
  EXPECT_EQ(problems.reports, c.problems);
  ExpectFirstImagesWhole(c.wholeImages);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingRead,
    ::testing::Values(ReadFailure{"Size", -1, true, Problem::kReadFailed, {{Problem::kReadFailed, -1}}, 0},
                      ReadFailure{"Head", 0, false, Problem::kReadFailed, {{Problem::kReadFailed, -1}}, 0},
                      ReadFailure{"Table", 1, false, Problem::kReadFailed, {{Problem::kReadFailed, -1}}, 0},
                      ReadFailure{"SecondChunk", 3, false, std::nullopt, {{Problem::kReadFailed, 1}}, 1}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ChangingArchive, FailingReadInTheMarkerScanEndsTheRun) {
  // Literal streams: this archive is longer than one scan window.
  const Bytes big = testkit::BuildConcatenatedArchive(std::vector<Bytes>{
      testkit::LiteralStream(testkit::MakeRecord(TinyImage(256, 256, 1))), testkit::LiteralStream(testkit::MakeRecord(images[0]))});
  ASSERT_GT(big.size(), kScanWindowSize);
  ChangingSource source(big, big, 1 << 30, 2);  // 0 the head, 1 the first window, 2 the second
  EXPECT_EQ(Convert(source).fatal, Problem::kReadFailed);
  EXPECT_EQ(problems.reports, (std::vector<Entry>{{Problem::kReadFailed, -1}}));
  EXPECT_TRUE(FilesIn(out.path()).empty());
}

// A real file, cut short by someone else after its first image.
TEST_F(ChangingArchive, FileTruncatedDuringTheRun) {
  ScratchFolder in;
  const std::string path = in / "CUT.grp";
  WriteFile(path, archive);
  FileSource file(path);
  ASSERT_TRUE(file.IsOpen());
  Convert(file, [&](int image) {
    if (image == 0) {
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(chunk1 + 40)), 0);
    }
  });
  EXPECT_EQ(problems.reports, (std::vector<Entry>{{Problem::kChunkTruncated, 1}, {Problem::kRecordShort, 1},
                                                  {Problem::kChunkPastEnd, 2}}));
  ExpectFirstImagesWhole(1);
}

// A real file replaced by another under its name: the run goes on reading
// the file it opened, whole.
TEST_F(ChangingArchive, FileReplacedDuringTheRunIsReadAsOpened) {
  ScratchFolder in;
  const std::string path = in / "CUT.grp";
  WriteFile(path, archive);
  WriteFile(in / "other.grp", testkit::BuildConcatenatedArchive(TinyImages(2, 5)));
  FileSource file(path);
  ASSERT_TRUE(file.IsOpen());
  Convert(file, [&](int image) {
    if (image == 0) {
      ASSERT_EQ(std::rename((in / "other.grp").c_str(), path.c_str()), 0);
    }
  });
  EXPECT_TRUE(problems.reports.empty());
  ExpectFirstImagesWhole(3);
}

// Paths that cannot be opened as archives, named in a grpconv batch and
// opened as the desktop program opens a list entry.
struct UnreadablePath {
  const char* name;
  std::function<std::string(const ScratchFolder&)> make;
};

void PrintTo(const UnreadablePath& c, std::ostream* out) { *out << c.name; }

const UnreadablePath kUnreadable[] = {
    {"Missing", [](const ScratchFolder& s) { return s / "missing.grp"; }},
    {"BelowARegularFile",
     [](const ScratchFolder& s) {
       WriteFile(s / "plain", {1, 2, 3});
       return s / "plain/inside.grp";
     }},
    {"CharacterDevice", [](const ScratchFolder&) { return std::string("/dev/zero"); }},
    {"NamedPipe",
     [](const ScratchFolder& s) {
       // Opening a pipe with no writer would block a reader forever.
       EXPECT_EQ(::mkfifo((s / "pipe.grp").c_str(), 0644), 0);
       return s / "pipe.grp";
     }},
};

class Unreadable : public ::testing::TestWithParam<UnreadablePath> {};

TEST_P(Unreadable, IsReportedAndTheBatchGoesOn) {
  ScratchFolder scratch;
  const std::string bad = GetParam().make(scratch);
  if (bad == "/dev/zero" && !std::filesystem::is_character_file(bad)) GTEST_SKIP() << "no character device /dev/zero here";
  const Bytes good = testkit::BuildTableArchive(TinyImages(2, 8));
  WriteFile(scratch / "GOOD.grp", good);
  std::filesystem::create_directory(scratch / "out");

  const ToolRun run = RunGrpconv({"-q", "-o", scratch / "out", bad, scratch / "GOOD.grp"});
  EXPECT_EQ(run.exitCode, 1);
  const auto lines = LinesWith(run.err, bad + ": " + std::string(Describe(Problem::kReadFailed)));
  EXPECT_EQ(lines.size(), 1u) << run.err;
  ExpectSameFiles(FilesIn(scratch / "out"), ExpectedFiles(good, "GOOD"), "GOOD");

  OpenedArchive opened;
  const std::optional<Failure> refused = OpenArchive(bad, kMaxListPathBytes, opened);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->problem, Problem::kReadFailed);
  EXPECT_NE(refused->systemError, 0);
  EXPECT_FALSE(opened.file.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Cases, Unreadable, ::testing::ValuesIn(kUnreadable),
                         [](const auto& p) { return std::string(p.param.name); });

// Root reads files of any mode: the unreadable file is tried by an
// unprivileged grpconv.
TEST(UnreadableFile, WithoutPermissionIsReported) {
  ScratchFolder scratch;
  WriteFile(scratch / "LOCKED.grp", testkit::BuildTableArchive(TinyImages(1, 3)));
  ASSERT_EQ(::chmod((scratch / "LOCKED.grp").c_str(), 0), 0);
  const Bytes good = testkit::BuildTableArchive(TinyImages(2, 8));
  WriteFile(scratch / "GOOD.grp", good);
  std::filesystem::create_directory(scratch / "out");
  ::chmod((scratch / "out").c_str(), 0777);

  const ToolRun run = RunGrpconv({"-q", "-o", scratch / "out", scratch / "LOCKED.grp", scratch / "GOOD.grp"},
                                 Unprivileged());
  if (!run.notStarted.empty()) GTEST_SKIP() << "grpconv cannot run as an unprivileged user here: " << run.notStarted;
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(LinesWith(run.err, "LOCKED.grp: " + std::string(Describe(Problem::kReadFailed))).size(), 1u) << run.err;
  ExpectSameFiles(FilesIn(scratch / "out"), ExpectedFiles(good, "GOOD"), "GOOD");
}

// A folder named like an archive: grpconv searches it (it is a folder); the
// desktop program, opening it as a list entry, refuses it as unreadable.
TEST(FolderNamedAsArchive, IsSearchedByGrpconvAndRefusedAsAFile) {
  ScratchFolder scratch;
  std::filesystem::create_directory(scratch / "FOLDER.grp");
  const Bytes inside = testkit::BuildTableArchive(TinyImages(1, 12));
  WriteFile(scratch / "FOLDER.grp/INNER.grp", inside);
  std::filesystem::create_directory(scratch / "EMPTY.grp");
  std::filesystem::create_directory(scratch / "out");

  const ToolRun run = RunGrpconv({"-q", "-o", scratch / "out", scratch / "FOLDER.grp", scratch / "EMPTY.grp"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(LinesWith(run.err, "EMPTY.grp: no GRP archives found").size(), 1u) << run.err;
  ExpectSameFiles(FilesIn(scratch / "out"), ExpectedFiles(inside, "INNER"), "INNER");

  OpenedArchive opened;
  EXPECT_EQ(OpenArchive(scratch / "FOLDER.grp", kMaxListPathBytes, opened), (Failure{Problem::kReadFailed, EISDIR}));
}

}  // namespace
}  // namespace pallimor::faults
