// Windows only: grpconv.exe writing over files as Windows keeps them. A
// read-only file is replaced and stays read-only; a file another program
// holds open without sharing its deletion is reported with the system's
// reason and kept whole, and the run goes on with the next file.

#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/windows_path.h"
#include "support/archive_builder.h"
#include "support/files.h"
#include "support/scratch_folder.h"
#include "support/system.h"
#include "support/tool_run.h"

namespace pallimor {
namespace {

using testkit::Bytes;
using testkit::FileMap;
using testkit::FilesIn;
using testkit::ReadFile;
using testkit::RunGrpconv;
using testkit::ScratchFolder;
using testkit::ToolRun;

// A failed call returns INVALID_FILE_ATTRIBUTES, which has every bit set, so a missing file would
// look read-only here. Establish that the file exists before trusting a set bit.
DWORD AttributesOf(const std::string& path) { return ::GetFileAttributesW(platform::WidePath(path).c_str()); }

class WindowsOutputsTest : public ::testing::Test {
 protected:
  // The fixed seed gives the same two images on each run. Converting them into an empty folder
  // first yields the reference files that the tests compare with.
  void SetUp() override {
    std::mt19937 rng(16);
    archive_ = in_ / "face01.grp";
    testkit::WriteFile(archive_, testkit::BuildTableArchive(std::vector<testkit::TestImage>{
                                     testkit::RandomImage(rng, 40, 9), testkit::RandomImage(rng, 17, 30, true)}));
    const ToolRun run = RunGrpconv({"-q", "-o", scratch_ / "plain", archive_});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expected_ = FilesIn(scratch_ / "plain");
    ASSERT_EQ(expected_.size(), 2u);
  }

  ScratchFolder in_;
  ScratchFolder scratch_;
  std::string archive_;
  // Initialised from scratch_, so it must stay declared after it: members are built in declaration
  // order.
  std::string out_ = scratch_.AddFolder("out");
  FileMap expected_;
};

TEST_F(WindowsOutputsTest, AReadOnlyFileIsReplacedAndStaysReadOnly) {
  // Image 0 of face01.grp: the upper-cased base name FACE01, then the number 00.
  const std::string target = out_ + "\\FACE0100.BMP";
  testkit::WriteFile(target, "older contents");
  // Set after the write, since a read-only file cannot be opened for writing.
  ASSERT_TRUE(::SetFileAttributesW(platform::WidePath(target).c_str(), FILE_ATTRIBUTE_READONLY));

  const ToolRun run = RunGrpconv({"-q", "-o", out_, archive_});

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(FilesIn(out_), expected_);
  EXPECT_NE(AttributesOf(target) & FILE_ATTRIBUTE_READONLY, 0u) << "still read-only";
  EXPECT_EQ(AttributesOf(out_ + "/FACE0101.BMP") & FILE_ATTRIBUTE_READONLY, 0u) << "a new file is not";
}

TEST_F(WindowsOutputsTest, AFileOpenInAnotherProgramIsReportedKeptAndTheNextIsWritten) {
  // The backslash matters: the expected message below contains this path exactly as spelled here.
  const std::string target = out_ + "\\FACE0100.BMP";
  testkit::WriteFile(target, "older contents");
  // Declared outside the block so that the result outlives viewer, whose scope ends before the
  // folder is read back.
  ToolRun run;
  {
    const testkit::HeldFile viewer(target);  // sharing reading and writing, not its deletion
    ASSERT_TRUE(viewer.held());
    run = RunGrpconv({"-q", "-o", out_, archive_});
  }

  EXPECT_EQ(run.exitCode, 1);
  // The system's reason varies, so only the text on either side of it is compared.
  const std::string head = "grpconv: " + target + ": file cannot be written: ";
  const std::string tail = " (image 0 of " + archive_ + ")\n";
  EXPECT_EQ(run.err.substr(0, head.size()), head) << run.err;
  // Stops the test on a short message, where the subtraction below could wrap round and make
  // substr throw. Strictly greater means the reason has at least one character.
  ASSERT_GT(run.err.size(), head.size() + tail.size()) << "with the system's reason: " << run.err;
  EXPECT_EQ(run.err.substr(run.err.size() - tail.size()), tail) << run.err;
  const FileMap written = FilesIn(out_);
  EXPECT_EQ(written.size(), 2u) << "no temporary left";
  EXPECT_EQ(testkit::HiddenNames(out_), std::vector<std::string>{});
  const Bytes kept = ReadFile(target);
  EXPECT_EQ(testkit::Text(kept), "older contents");
  EXPECT_EQ(written.at("FACE0101.BMP"), expected_.at("FACE0101.BMP"));
}

}  // namespace
}  // namespace pallimor
