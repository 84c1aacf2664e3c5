// A system that gives fewer threads or less memory than the jobs asked for:
// grpconv runs with the jobs that could start, says so once, and converts
// everything.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fault_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PALLIMOR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PALLIMOR_SANITIZED 1
#endif
#endif

namespace pallimor::faults {
namespace {

// Whether any process (or thread) of the machine runs as `user`.
bool AnyTaskOf(uid_t user) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return true;
  bool found = false;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("Uid:")) {
        found = found || std::strtoul(line.c_str() + 4, nullptr, 10) == user;
        break;
      }
    }
  }
  ::closedir(proc);
  return found;
}

// A user no process of the machine runs as, so that RLIMIT_NPROC counts
// only grpconv's own threads whatever else runs (65534 is shared by every
// program that drops its privileges, other test runs included). Made of
// this process's id: two test programs never pick the same one.
std::optional<uid_t> UserOfItsOwn() {
  static unsigned next = 0;
  for (int tries = 0; tries < 16; ++tries) {
    const uid_t user = 1'500'000'000u + static_cast<uid_t>(::getpid()) * 16u + (next++ % 16u);
    if (!AnyTaskOf(user)) return user;
  }
  return std::nullopt;
}

class ResourceLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 20; ++i) {
      const std::string base = std::string("R") + static_cast<char>('A' + i);  // no name the prefix of another
      archives_.emplace_back(base, testkit::BuildTableArchive(TinyImages(2, 70 + static_cast<unsigned>(i))));
      WriteFile(scratch_.AddFolder("in") + "/" + base + ".grp", archives_.back().second);
    }
  }

  // Everything converted, with one line saying how many jobs ran and why
  // not more: `why` is the reason's pattern.
  void ExpectAllConvertedWithOneNotice(const ToolRun& run, const std::string& why) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> notices = LinesWith(run.err, "grpconv: warning: running ");
    ASSERT_EQ(notices.size(), 1u) << run.err;
    EXPECT_TRUE(std::regex_match(notices[0], std::regex("grpconv: warning: running [1-9][0-9]* jobs?: " + why)))
        << notices[0];
    EXPECT_EQ(LinesWith(run.err, "grpconv:").size(), 1u) << "nothing else to say:\n" << run.err;
    const FileMap files = FilesIn(scratch_ / "out");
    for (const auto& [base, archive] : archives_) ExpectSameFiles(files, ExpectedFiles(archive, base), base);
    EXPECT_EQ(LinesWith(run.out, "20 archive(s), 40 BMP file(s) written").size(), 1u) << run.out;
  }

  ScratchFolder scratch_;
  std::vector<std::pair<std::string, Bytes>> archives_;
};

// RLIMIT_NPROC of 4 for a user of grpconv's own: the program and its signal
// watcher, and two of the eight jobs' threads.
TEST_F(ResourceLimits, AThreadLimitRunsTheJobsThatStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "a thread limit needs a user of its own, which only root can take";
  if (::access("/proc/self/status", R_OK) != 0) GTEST_SKIP() << "/proc is not mounted here: no way to tell which users are free";
  ChildSetup limited;
  limited.user = UserOfItsOwn();
  if (!limited.user) GTEST_SKIP() << "no unused user number found for a thread limit of its own";
  ASSERT_EQ(::chmod(scratch_.AddFolder("out").c_str(), 0777), 0);
  limited.threadLimit = 4;
  const ToolRun run = RunGrpconv({"-j", "8", "-o", scratch_ / "out", scratch_ / "in"}, limited);
  if (!run.notStarted.empty()) GTEST_SKIP() << run.notStarted;
  ExpectAllConvertedWithOneNotice(run, "no thread for [1-9][0-9]* more \\(.+\\)(; not enough memory for [1-9][0-9]* more)?");
}

// 60 MB of address space: a few threads' stacks and blocks fit, not twenty.
TEST_F(ResourceLimits, AMemoryLimitRunsTheJobsThatFit) {
#ifdef PALLIMOR_SANITIZED
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
  ChildSetup limited;
  limited.addressSpaceLimit = 60'000L * 1024;
  const ToolRun run = RunGrpconv({"-j", "1024", "-o", scratch_ / "out", scratch_ / "in"}, limited);
  if (!run.notStarted.empty()) GTEST_SKIP() << run.notStarted;
  // Whether a thread's stack or a job's blocks ran out first depends on the
  // system: either reason, or both, but some reason.
  ExpectAllConvertedWithOneNotice(
      run, "(no thread for [1-9][0-9]* more \\(.+\\)|not enough memory for [1-9][0-9]* more|"
           "no thread for [1-9][0-9]* more \\(.+\\); not enough memory for [1-9][0-9]* more)");
}

}  // namespace
}  // namespace pallimor::faults
