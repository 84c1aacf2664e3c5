// grpconv's writer thread: what it writes is what it was handed, even once
// the worker reuses its buffers; files and problems keep their order; a stop
// leaves nothing behind.

#include "cli/writer_thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stop_token>
#include <string>
#include <vector>

#include "output/bmp_writer.h"
#include "output_test_support.h"
#include "support/files.h"
#include "support/recorders.h"

namespace pallimor::cli {
namespace {

using testkit::ImageFixture;
using testkit::PatternImage;
using testkit::FilesIn;
using testkit::RecordedProblem;
using testkit::RecordingProblems;
using testkit::ScratchFolder;

struct Threaded {
  explicit Threaded(const std::string& directory) {
    writer = BmpWriter::Create(directory);
    if (writer) thread = WriterThread::Create(*writer, problems);
  }
  RecordingProblems problems;
  std::unique_ptr<BmpWriter> writer;
  std::unique_ptr<WriterThread> thread;  // after the writer it runs
};

TEST(WriterThread, WritesWhatItWasHandedWhileTheCallerReusesItsBuffers) {
  ScratchFolder threaded;
  ScratchFolder direct;
  Threaded t(threaded.directory());
  ASSERT_NE(t.thread, nullptr);
  auto writer = BmpWriter::Create(direct.directory());
  ASSERT_NE(writer, nullptr);

  ImageFixture fixture;
  for (int number = 0; number < 6; ++number) {
    const testkit::TestImage image = PatternImage(40 + number, 30 + 7 * number);
    ASSERT_TRUE(writer->Write(fixture.Load(image), "SEQ", number, OutputDepth::kIndexed).written);
    ASSERT_TRUE(t.thread->Write(fixture.Load(image), "SEQ", number, OutputDepth::kIndexed).written);
    // The next image's decoding overwrites the buffer and the palette at once.
    std::memset(fixture.buffer().data(), 0xAB, 4096);
    fixture.palette().fill(0xCD);
  }
  t.thread->Finish();

  EXPECT_EQ(direct.Names().size(), 6u);
  EXPECT_EQ(FilesIn(threaded.path()), FilesIn(direct.path()));
  EXPECT_TRUE(t.problems.reports.empty());
}

TEST(WriterThread, TheWorkersProblemsWaitForTheFileInHand) {
  ScratchFolder folder;
  Threaded t(folder.directory());
  ASSERT_NE(t.thread, nullptr);
  ImageFixture fixture;
  // A large file first, then one whose name cannot be made: its problem is
  // reported on the writer's thread, yet before the worker's next one.
  ASSERT_TRUE(t.thread->Write(fixture.Load(PatternImage(1400, 1400)), "BIG", 0, OutputDepth::kIndexed).written);
  const std::string longName(300, 'N');
  ASSERT_TRUE(t.thread->Write(fixture.Load(PatternImage(4, 4)), longName, 1, OutputDepth::kIndexed).written);
  t.thread->Report({Problem::kChunkTruncated, 2});
  t.thread->Finish();

  const std::vector<RecordedProblem> expected = {{Problem::kNameTooLong, 1, folder.directory()},
                                                 {Problem::kChunkTruncated, 2, ""}};
  EXPECT_EQ(t.problems.reports, expected);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"BIG00.BMP"});
}

// The worker lays a BMP file out as it hands the image over; one no BMP
// file can hold is reported by the thread as the writer itself reports it.
TEST(WriterThread, AnImageNoBmpFileCanHoldIsReportedAsTheWriterReportsIt) {
  ScratchFolder threaded;
  ScratchFolder direct;
  Threaded t(threaded.directory());
  ASSERT_NE(t.thread, nullptr);
  auto writer = BmpWriter::Create(direct.directory());
  ASSERT_NE(writer, nullptr);
  ImageFixture fixture;
  // Its 24-bit pixels would not fit the image buffer.
  const testkit::TestImage large = PatternImage(1400, 1400);
  const WriteResult expected = writer->Write(fixture.Load(large), "ZERO", 3, OutputDepth::kTrueColor);
  ASSERT_FALSE(expected.written);
  ASSERT_TRUE(expected.problem.has_value());
  ASSERT_TRUE(t.thread->Write(fixture.Load(large), "ZERO", 3, OutputDepth::kTrueColor).written);
  t.thread->Finish();

  ASSERT_EQ(t.problems.reports.size(), 1u);
  EXPECT_EQ(t.problems.reports[0].problem, expected.problem->problem);
  EXPECT_EQ(t.problems.reports[0].imageNumber, 3);
  EXPECT_EQ(t.problems.reports[0].path, threaded.directory() + "ZERO03.BMP");
  EXPECT_TRUE(threaded.Names().empty());
}

TEST(WriterThread, AStopLeavesNoFileAndNoTemporary) {
  ScratchFolder folder;
  Threaded t(folder.directory());
  ASSERT_NE(t.thread, nullptr);
  ImageFixture fixture;
  std::stop_source stop;
  stop.request_stop();
  ASSERT_TRUE(t.thread->Write(fixture.Load(PatternImage(64, 64)), "STOP", 0, OutputDepth::kIndexed, stop.get_token()).written);
  t.thread.reset();  // finishes the file in hand, then ends the thread
  EXPECT_TRUE(folder.Names().empty());
  EXPECT_TRUE(t.problems.reports.empty()) << "a stop is not a failure";
}

}  // namespace
}  // namespace pallimor::cli
