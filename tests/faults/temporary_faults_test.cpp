// Temporaries under attack: output names as long as a file name can be,
// temporaries of killed runs waiting in the output folder, and two runs
// writing into one folder at once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fault_support.h"

namespace pallimor::faults {
namespace {

namespace fs = std::filesystem;

// The output name is BASE + "00.BMP": a base name of 249 bytes makes a name
// of 255 bytes, the file-name limit, written into the current folder.
TEST(LongOutputNames, UpToTheFileNameLimitAreWritten) {
  ScratchFolder scratch;
  std::vector<std::string> args = {"-q"};
  std::vector<std::pair<std::string, Bytes>> archives;
  for (const std::size_t nameLength : {std::size_t{241}, std::size_t{242}, std::size_t{248}, std::size_t{255}}) {
    const std::string base(nameLength - 6, static_cast<char>('A' + archives.size()));
    const Bytes archive = testkit::BuildTableArchive(TinyImages(1, static_cast<unsigned>(nameLength)));
    WriteFile(scratch / (base + ".grp"), archive);
    args.push_back(base + ".grp");
    archives.emplace_back(base, archive);
  }
  ChildSetup inScratch;
  inScratch.workingFolder = scratch.path();

  const ToolRun run = RunGrpconv(args, inScratch);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The reference conversion writes into a deeper folder: under a short name.
  const FileMap files = FilesIn(scratch.path());
  for (const auto& [base, archive] : archives) {
    const std::string name = base + "00.BMP";
    ASSERT_TRUE(files.contains(name)) << name.size() << " bytes";
    EXPECT_EQ(files.at(name), ExpectedFiles(archive, "X").at("X00.BMP")) << name.size() << " bytes";
  }
  EXPECT_TRUE(HiddenNames(scratch.path()).empty());
}

// Temporaries left by a killed run (nobody holds them) go when the next run
// writes into their folder; one that another run is writing (held), and
// every name that is not of the temporaries' pattern, stay.
TEST(StaleTemporaries, ARunRemovesThoseOfKilledRunsAndNothingElse) {
  ScratchFolder scratch;
  fs::create_directory(scratch / "out");
  const std::string out = scratch / "out/";
  for (const char* stale : {".pallimor-aaaaaaaaaaaa.tmp", ".pallimor-bbbbbbbbbbbb.tmp", ".pallimor-cccccccccccc.tmp"}) {
    WriteFile(out + stale, Bytes(1000, 1));
  }
  const std::string live = out + ".pallimor-dddddddddddd.tmp";
  const int held = ::open(live.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  WriteFile(out + ".FACE0100.BMP.12345678.tmp", Bytes(10, 2));
  WriteFile(out + ".notes", Bytes(10, 3));
  const Bytes archive = testkit::BuildTableArchive(TinyImages(2, 5));
  WriteFile(scratch / "S.grp", archive);

  const ToolRun run = RunGrpconv({"-q", "-o", out, scratch / "S.grp"});
  ::close(held);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> hidden = HiddenNames(out);
  std::sort(hidden.begin(), hidden.end());
  EXPECT_EQ(hidden, (std::vector<std::string>{".FACE0100.BMP.12345678.tmp", ".notes", ".pallimor-dddddddddddd.tmp"}));
  ExpectSameFiles(FilesIn(out), ExpectedFiles(archive, "S"), "S");
}

// Each run removes the stale temporaries of the folder when it first writes
// there, while the other run is writing: the lock on every temporary being
// written keeps it. Any temporary taken from a run would cost it a file.
TEST(TwoRunsAtOnce, NeverRemoveEachOthersTemporaries) {
  ScratchFolder scratch;
  fs::create_directory(scratch / "out");
  std::vector<TestImage> images;
  for (int i = 0; i < 6; ++i) images.push_back(TinyImage(300, 200, 60 + static_cast<unsigned>(i)));
  const Bytes archive = testkit::BuildTableArchive(images);
  for (const char* run : {"p", "q"}) {
    fs::create_directory(scratch / run);
    for (int i = 0; i < 40; ++i) WriteFile(scratch / (std::string(run) + "/" + run + std::to_string(i) + ".grp"), archive);
  }
  const FileMap expected = ExpectedFiles(archive, "P0");

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ToolRun p;
    ToolRun q;
    std::thread other([&] { q = RunGrpconv({"-q", "-j", "8", "-o", scratch / "out", scratch / "q"}); });
    p = RunGrpconv({"-q", "-j", "8", "-o", scratch / "out", scratch / "p"});
    other.join();
    EXPECT_EQ(p.exitCode, 0) << p.err;
    EXPECT_EQ(q.exitCode, 0) << q.err;
    const FileMap files = FilesIn(scratch / "out");
    EXPECT_EQ(files.size(), 2u * 40u * images.size());
    for (const auto& [name, bytes] : files) EXPECT_EQ(bytes.size(), expected.begin()->second.size()) << name;
    EXPECT_TRUE(HiddenNames(scratch / "out").empty());
  }
}

}  // namespace
}  // namespace pallimor::faults
