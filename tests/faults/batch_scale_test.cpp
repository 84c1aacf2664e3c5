// Large batches: 5,000 archives (hard links of one tiny archive) converted
// in one run, and a folder of 100,000 files of which three are archives.
// These check correctness only; tests/faults/measure-memory shows that
// memory stays flat as the batch grows. The desktop program's pending list
// holds 53,248 bytes: what does not fit is counted as dropped, never
// written past the block.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_support.h"
#include "jobs/folder_scan.h"
#include "jobs/list_sources.h"
#include "jobs/pending_list.h"

namespace pallimor::faults {
namespace {

namespace fs = std::filesystem;

std::string Numbered(const char* prefix, int n, const char* suffix) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%06d%s", prefix, n, suffix);
  return name;
}

class LargeBatch : public ::testing::Test {
 protected:
  // `count` names for one archive's bytes in `folder`, as hard links.
  std::vector<std::string> LinkArchives(const std::string& folder, int count) {
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (int n = 0; n < count; ++n) {
      paths.push_back(folder + "/" + Numbered("A", n, ".grp"));
      if (n == 0) {
        WriteFile(paths[0], archive);
      } else {
        EXPECT_EQ(::link(paths[0].c_str(), paths.back().c_str()), 0);
      }
    }
    return paths;
  }

  ScratchFolder scratch;
  const Bytes archive = testkit::BuildTableArchive(TinyImages(1, 500));
};

TEST_F(LargeBatch, FiveThousandArchivesAllConvert) {
  const std::vector<std::string> paths = LinkArchives(scratch / "in", 5000);
  fs::create_directory(scratch / "out");
  const ToolRun run = RunGrpconv({"-q", "-o", scratch / "out", scratch / "in"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;

  const Bytes expected = ExpectedFiles(archive, "X").begin()->second;
  const FileMap files = FilesIn(scratch / "out");
  EXPECT_EQ(files.size(), 5000u);
  for (int n = 0; n < 5000; n += 499) {
    const auto found = files.find(Numbered("A", n, "00.BMP"));
    ASSERT_NE(found, files.end()) << n;
    EXPECT_EQ(found->second, expected);
  }
  for (const auto& [name, bytes] : files) ASSERT_EQ(bytes.size(), expected.size()) << name;
}

TEST_F(LargeBatch, FiveThousandArchivesOverflowThePendingListSafely) {
  const std::vector<std::string> paths = LinkArchives(scratch / "in", 5000);
  auto list = PendingList::Create();
  const AppendTally tally = AppendFolder(scratch / "in", *list);
  EXPECT_EQ(tally.added + tally.dropped, 5000u);
  // Each entry is its path and one separator; the list ends with NUL.
  const std::size_t entry = paths[0].size() + 1;
  EXPECT_EQ(tally.added, (kPendingListSize - 1) / entry);
  EXPECT_LE(list->bytes().size(), kPendingListSize);
  EXPECT_EQ(list->bytes().back(), 0);
  for (std::size_t n = 0; n < tally.added; ++n) {
    const auto taken = list->TakeNext();
    ASSERT_TRUE(taken.has_value());
    ASSERT_EQ(*taken, paths[n]);
  }
  EXPECT_FALSE(list->TakeNext().has_value());
}

TEST_F(LargeBatch, HundredThousandFilesWithThreeArchives) {
  const std::string folder = scratch / "many";
  fs::create_directory(folder);
  for (int n = 0; n < 100'000; ++n) {
    const int fd = ::open((folder + "/" + Numbered("f", n, ".txt")).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  const std::vector<std::string> archives = {folder + "/" + Numbered("f", 17, ".grp"),
                                             folder + "/" + Numbered("f", 50'000, ".GRP"),
                                             folder + "/" + Numbered("f", 99'999, ".Grp")};
  for (const std::string& path : archives) WriteFile(path, archive);

  std::vector<std::string> found;
  ScanFolder(folder, [&](std::string_view path) {
    found.emplace_back(path);
    return true;
  });
  EXPECT_EQ(found, archives);

  fs::create_directory(scratch / "out");
  const ToolRun run = RunGrpconv({"-q", "-o", scratch / "out", folder});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(FilesIn(scratch / "out").size(), 3u);
}

}  // namespace
}  // namespace pallimor::faults
