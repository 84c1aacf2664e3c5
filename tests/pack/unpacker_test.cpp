// The unpacker in-process: an archive becomes its PNG files and an
// archive.json that describes every record, a damaged image is reported and
// left out of both, and an unpack that does not finish leaves an
// archive.json that marks it unfinished, which pack refuses.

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
    return unpacker->Unpack(path, force, problems, stop, done);
  }
  std::optional<PackFailure> ReadWrittenManifest(Manifest& manifest) {
    const Bytes bytes = testkit::ReadFile(folder / "out/FACE/archive.json");
    return ReadManifest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), manifest);
  }
  Manifest WrittenManifest() {
    Manifest manifest;
    const auto failure = ReadWrittenManifest(manifest);
    EXPECT_FALSE(failure) << failure->message;
    return manifest;
  }
  // Whether the folder's archive.json is the mark of an unfinished unpack.
  void ExpectMarkedUnfinished() {
    Manifest manifest;
    const auto refused = ReadWrittenManifest(manifest);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, "unfinished: an unpack into this folder did not finish, so its images may be of two "
                                "archives, or some missing; unpack the archive again (with --force)");
  }

  testkit::ScratchFolder folder;
  std::unique_ptr<Unpacker> unpacker = Unpacker::Create(folder.AddFolder("out") + testkit::kSeparator);
  testkit::RecordingProblems problems;
  UnpackedArchive done;
  bool force = false;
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

TEST_F(UnpackerTest, ASkippedImageLeavesTheFolderMarkedUnfinished) {
  std::mt19937 rng(4);
  std::vector<Bytes> chunks = {testkit::CompressRecord(testkit::MakeRecord(testkit::RandomImage(rng, 4, 4))),
                               Bytes{}};  // a chunk of no bytes: nothing decodes
  chunks.push_back(chunks[0]);
  const auto failure = Unpack(testkit::BuildTableArchive(chunks));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failure.problem, Problem::kUnpackIncomplete);
  EXPECT_EQ(failure->message, folder / "FACE.GRP: image(s) 1 of 3 not unpacked: its archive.json marks the unpack "
                                         "unfinished, so " + folder / "out/FACE/ cannot be packed");
  ASSERT_FALSE(problems.reports.empty());
  EXPECT_EQ(problems.reports[0].imageNumber, 1);
  const testkit::FileMap files = testkit::FilesIn(folder / "out/FACE");
  EXPECT_EQ(files.size(), 3u);
  EXPECT_TRUE(files.count("FACE00.PNG") && files.count("FACE02.PNG"));
  ExpectMarkedUnfinished();
}

TEST_F(UnpackerTest, WritesOverNothingWithoutForce) {
  std::mt19937 rng(6);
  const Bytes archive = testkit::BuildTableArchive(std::vector<testkit::TestImage>{testkit::RandomImage(rng, 3, 3)});
  ASSERT_FALSE(Unpack(archive));
  // The same base name again from this unpacker: another archive's folder.
  auto failure = Unpack(archive);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failure.problem, Problem::kSameFolderTwice);
  // A new run finds the folder full: refused, naming it and its first file,
  // until `force` is given.
  unpacker = Unpacker::Create(folder / "out/");
  failure = Unpack(archive);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failure.problem, Problem::kWouldReplace);
  EXPECT_EQ(failure->message, folder / "FACE.GRP: not unpacked: " + folder / "out/FACE/: holds FACE00.PNG and 1 other "
                                  "name(s), which this unpack did not make");
  force = true;
  failure = Unpack(archive);
  ASSERT_FALSE(failure) << failure->message;
  EXPECT_TRUE(done.replaced);
}

TEST_F(UnpackerTest, AStopRequestBeforeTheFirstImageWritesNothing) {
  std::mt19937 rng(5);
  std::stop_source stop;
  stop.request_stop();
  const auto failure = Unpack(testkit::BuildTableArchive(std::vector<testkit::TestImage>{testkit::RandomImage(rng, 2, 2)}),
                              stop.get_token());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failure.problem, Problem::kStopped);
  EXPECT_EQ(failure->message, folder / "out/FACE/: interrupted before the first image; nothing written");
  EXPECT_TRUE(testkit::FilesIn(folder / "out/FACE").empty());
}

// Requests a stop when the first problem is reported.
class StopAtFirstProblem final : public ProblemReceiver {
 public:
  void Report(const ProblemReport&) override { stop.request_stop(); }
  std::stop_source stop;
};

TEST_F(UnpackerTest, AForcedUnpackInterruptedOverAnEarlierOneLeavesNoFolderToPackAsAMix) {
  // The earlier unpack: three images and their manifest.
  std::mt19937 rng(7);
  std::vector<testkit::TestImage> images;
  for (int k = 0; k < 3; ++k) images.push_back(testkit::RandomImage(rng, 5, 4));
  ASSERT_FALSE(Unpack(testkit::BuildTableArchive(images)));
  // A newer archive over it, stopped after its image 0: image 1 (no bytes)
  // is reported, which requests the stop. The folder then holds the new
  // image 0 and the earlier images 1 and 2.
  std::vector<Bytes> chunks = {testkit::CompressRecord(testkit::MakeRecord(testkit::RandomImage(rng, 6, 6))), Bytes{},
                               testkit::CompressRecord(testkit::MakeRecord(testkit::RandomImage(rng, 6, 6)))};
  unpacker = Unpacker::Create(folder / "out/");
  force = true;
  StopAtFirstProblem stopping;
  const std::string path = folder / "FACE.GRP";
  testkit::WriteFile(path, testkit::BuildTableArchive(chunks));
  const auto failure = unpacker->Unpack(path, force, stopping, stopping.stop.get_token(), done);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failure.problem, Problem::kStopped);
  EXPECT_EQ(failure->message, folder / "out/FACE/: interrupted; its archive.json marks the unpack unfinished: the "
                                         "folder cannot be packed until it is unpacked again");
  EXPECT_EQ(testkit::FilesIn(folder / "out/FACE").size(), 4u);
  ExpectMarkedUnfinished();
}

TEST_F(UnpackerTest, AnArchiveThatCannotBeOpenedIsAFailure) {
  const auto failure = unpacker->Unpack(folder / "missing.GRP", false, problems, {}, done);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failure.problem, Problem::kReadFailed);
  EXPECT_NE(failure->failure.systemError, 0);
  EXPECT_EQ(failure->message.rfind(folder / "missing.GRP: cannot be read: ", 0), 0u) << failure->message;
}

}  // namespace
}  // namespace pallimor::pack
