// The unpacker in-process: an archive becomes its PNG files and an
// archive.json that describes every record, a damaged image is reported and
// left out of both, and a stop request leaves no archive.json.

#include "pack/unpacker.h"

#include <gtest/gtest.h>

#include <random>
#include <stop_token>
#include <string>
#include <vector>

#include "pack/manifest.h"
#include "support/archive_builder.h"
#include "support/files.h"
#include "support/recorders.h"
#include "support/scratch_folder.h"

namespace pallimor::pack {
namespace {

using testkit::Bytes;

class UnpackerTest : public ::testing::Test {
 protected:
  std::optional<PackFailure> Unpack(const Bytes& archive, std::stop_token stop = {}) {
    const std::string path = folder / "FACE.GRP";
    testkit::WriteFile(path, archive);
    return unpacker->Unpack(path, problems, stop, done);
  }
  Manifest WrittenManifest() {
    const Bytes bytes = testkit::ReadFile(folder / "out/FACE/archive.json");
    Manifest manifest;
    const auto failure = ReadManifest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), manifest);
    EXPECT_FALSE(failure) << failure->message;
    return manifest;
  }

  testkit::ScratchFolder folder;
  std::unique_ptr<Unpacker> unpacker = Unpacker::Create(folder.AddFolder("out") + "/");
  testkit::RecordingProblems problems;
  UnpackedArchive done;
};

TEST_F(UnpackerTest, WritesEachImageAndTheManifestOfItsRecords) {
  std::mt19937 rng(3);
  const std::vector<testkit::TestImage> images = {testkit::RandomImage(rng, 130, 2), testkit::RandomImage(rng, 1, 1)};
  Bytes archive = testkit::BuildTableArchive(images);
  archive[2] = 0x21;  // the header word's byte 2
  const auto failure = Unpack(archive);
  ASSERT_FALSE(failure) << failure->message;
  EXPECT_EQ(done.images, 2u);
  EXPECT_EQ(done.folder, folder / "out/FACE/");
  EXPECT_TRUE(problems.reports.empty());
  const testkit::FileMap files = testkit::FilesIn(folder / "out/FACE");
  EXPECT_EQ(files.size(), 3u);
  EXPECT_TRUE(files.count("FACE00.PNG") && files.count("FACE01.PNG") && files.count("archive.json"));

  const Manifest manifest = WrittenManifest();
  EXPECT_EQ(manifest.layout, Layout::kTable);
  EXPECT_EQ(manifest.headerHigh, 0x21);
  ASSERT_EQ(manifest.images.size(), 2u);
  EXPECT_EQ(manifest.images[0].file, "FACE00.PNG");
  EXPECT_EQ(manifest.images[0].width, 130);
  EXPECT_EQ(manifest.images[0].recordSize, kRecordPixelOffset + 260);
  // The table's second word, as the builder wrote it: the chunk length.
  EXPECT_EQ(manifest.images[1].secondWord, manifest.images[1].chunkLength);
}

TEST_F(UnpackerTest, ASkippedImageIsReportedAndLeftOut) {
  std::mt19937 rng(4);
  std::vector<Bytes> chunks = {testkit::CompressRecord(testkit::MakeRecord(testkit::RandomImage(rng, 4, 4))),
                               Bytes{}};  // a chunk of no bytes: nothing decodes
  chunks.push_back(chunks[0]);
  const auto failure = Unpack(testkit::BuildTableArchive(chunks));
  ASSERT_FALSE(failure) << failure->message;
  EXPECT_EQ(done.images, 2u);
  ASSERT_FALSE(problems.reports.empty());
  EXPECT_EQ(problems.reports[0].imageNumber, 1);
  const Manifest manifest = WrittenManifest();
  ASSERT_EQ(manifest.images.size(), 2u);
  EXPECT_EQ(manifest.images[1].file, "FACE02.PNG");
}

TEST_F(UnpackerTest, AStopRequestWritesNoManifest) {
  std::mt19937 rng(5);
  std::stop_source stop;
  stop.request_stop();
  const auto failure = Unpack(testkit::BuildTableArchive(std::vector<testkit::TestImage>{testkit::RandomImage(rng, 2, 2)}),
                              stop.get_token());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failure.problem, Problem::kStopped);
  EXPECT_EQ(failure->message, folder / "out/FACE/: interrupted; no archive.json written");
  EXPECT_TRUE(testkit::FilesIn(folder / "out/FACE").empty());
}

TEST_F(UnpackerTest, AnArchiveThatCannotBeOpenedIsAFailure) {
  const auto failure = unpacker->Unpack(folder / "missing.GRP", problems, {}, done);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failure.problem, Problem::kReadFailed);
  EXPECT_NE(failure->failure.systemError, 0);
  EXPECT_EQ(failure->message.rfind(folder / "missing.GRP: cannot be read: ", 0), 0u) << failure->message;
}

}  // namespace
}  // namespace pallimor::pack
