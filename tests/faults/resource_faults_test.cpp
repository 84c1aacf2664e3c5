// A system that gives fewer threads or less memory than the jobs asked for:
// grpconv runs with the jobs that could start, says so once, and converts
// everything.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

class ResourceLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 20; ++i) {
      const std::string base = std::string("R") + static_cast<char>('A' + i);  // no name the prefix of another
      archives_.emplace_back(base, testkit::BuildTableArchive(TinyImages(2, 70 + static_cast<unsigned>(i))));
      WriteFile(scratch_.AddFolder("in") + "/" + base + ".grp", archives_.back().second);
    }
  }

  // Everything converted, with one line saying how many jobs ran.
  void ExpectAllConvertedWithOneNotice(const ToolRun& run, const std::string& why) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> notices = LinesWith(run.err, "grpconv: warning: running ");
    ASSERT_EQ(notices.size(), 1u) << run.err;
    EXPECT_NE(notices[0].find(why), std::string::npos) << notices[0];
    EXPECT_EQ(LinesWith(run.err, "grpconv:").size(), 1u) << "nothing else to say:\n" << run.err;
    const FileMap files = FilesIn(scratch_ / "out");
    for (const auto& [base, archive] : archives_) ExpectSameFiles(files, ExpectedFiles(archive, base), base);
    EXPECT_EQ(LinesWith(run.out, "20 archive(s), 40 BMP file(s) written").size(), 1u) << run.out;
  }

  ScratchFolder scratch_;
  std::vector<std::pair<std::string, Bytes>> archives_;
};

// RLIMIT_NPROC of 4 for the user: the program and its signal watcher, and
// at most two of the eight jobs' threads.
TEST_F(ResourceLimits, AThreadLimitRunsTheJobsThatStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "a thread limit needs a user of its own (root runs grpconv as 65534)";
  ASSERT_EQ(::chmod(scratch_.AddFolder("out").c_str(), 0777), 0);
  ChildSetup limited = Unprivileged();
  limited.threadLimit = 4;
  const ToolRun run = RunGrpconv({"-j", "8", "-o", scratch_ / "out", scratch_ / "in"}, limited);
  if (!run.notStarted.empty()) GTEST_SKIP() << run.notStarted;
  ExpectAllConvertedWithOneNotice(run, "no thread for");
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
  ExpectAllConvertedWithOneNotice(run, "running ");
}

}  // namespace
}  // namespace pallimor::faults
