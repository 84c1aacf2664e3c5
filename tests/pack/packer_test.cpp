// The packer on folders of hand-built image files, read back through the
// archive reader: records laid out byte for byte, and every refusal with
// its problem and the file at fault.

#include "pack/packer.h"

#include <gtest/gtest.h>

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/format.h"
#include "archive/palette.h"
#include "image_files.h"
#include "support/files.h"
#include "support/scratch_folder.h"

namespace pallimor::pack {
namespace {

using testkit::Bytes;

struct ReadBack {
  Layout layout = Layout::kTable;
  std::vector<Bytes> records;
  std::vector<Bytes> images;
  ArchiveIndex index;
};

ReadBack Read(std::span<const std::uint8_t> archive) {
  ReadBack back;
  auto buffers = ArchiveBuffers::Create();
  const Bytes bytes(archive.begin(), archive.end());
  MemorySource source(bytes);
  ArchiveReader reader(source, *buffers);
  const IndexResult opened = reader.ReadIndex();
  EXPECT_FALSE(opened.refused);
  back.layout = opened.layout;
  Palette palette{};
  for (std::size_t k = 0; k < reader.imageCount(); ++k) {
    const ImageResult image = reader.ReadImage(k, palette);
    EXPECT_FALSE(image.skipped) << k;
    back.records.emplace_back(image.record.begin(), image.record.end());
    back.images.emplace_back(image.pixels.begin(), image.pixels.end());
  }
  back.index = reader.index();
  return back;
}

// An image 130 pixels wide: two strips, the second 2 columns wide.
std::vector<std::uint8_t> Indices(int width, int height) {
  std::vector<std::uint8_t> indices;
  for (int p = 0; p < width * height; ++p) indices.push_back(static_cast<std::uint8_t>(p % 3));
  return indices;
}

class PackerTest : public ::testing::Test {
 protected:
  std::optional<PackFailure> Pack(std::stop_token stop = {}) { return packer->Pack(folder.path(), writer, stop); }
  void Put(const std::string& name, const Bytes& bytes) const { testkit::WriteFile(folder / name, bytes); }

  testkit::ScratchFolder folder;
  std::unique_ptr<Packer> packer = Packer::Create();
  ArchiveWriter writer;
  const std::vector<std::uint8_t> table = {30, 20, 10, 0x7F, 60, 50, 40, 0x40, 90, 80, 70, 0x00};
};

// Without a manifest: the files in name order, each record a header of
// "TM++", the width and the height, the colour table's alpha bytes as they
// stand, and a second word that follows the record size.
TEST_F(PackerTest, AFolderWithoutManifestGivesItsFilesInNameOrder) {
  Put("B.BMP", testkit::IndexedBmp(130, 2, Indices(130, 2), table));
  Put("a.bmp", testkit::IndexedBmp(1, 1, {2}, table));
  Put("notes.txt", Bytes{'x'});
  const auto failure = Pack();
  ASSERT_FALSE(failure) << failure->message;
  const ReadBack back = Read(writer.bytes());
  EXPECT_EQ(back.layout, Layout::kTable);
  ASSERT_EQ(back.records.size(), 2u);
  // "B.BMP" sorts before "a.bmp": the names' bytes decide.
  EXPECT_EQ(back.images[0], Indices(130, 2));
  EXPECT_EQ(back.images[1], Bytes{2});
  const Bytes& record = back.records[0];
  ASSERT_EQ(record.size(), kRecordPixelOffset + 260);
  EXPECT_EQ(Bytes(record.begin(), record.begin() + 4), (Bytes{'T', 'M', '+', '+'}));
  EXPECT_EQ(LoadU16(record.data() + kRecordWidthOffset), 130u);
  EXPECT_EQ(LoadU16(record.data() + kRecordHeightOffset), 2u);
  // Palette entry 2 lands in stored entry StoredEntryFor(2) = 2; entry 1's
  // alpha byte 0x40 is kept as it stands.
  const std::uint8_t* stored = record.data() + kRecordPaletteOffset;
  EXPECT_EQ(Bytes(stored + 4, stored + 12), (Bytes{40, 50, 60, 0x40, 70, 80, 90, 0x00}));
  EXPECT_EQ(back.index.entries[0].secondWord & 0xFFFFFF, record.size());
}

// With a manifest: its header, trailing bytes and table entry come back,
// width and height from the image itself.
TEST_F(PackerTest, AManifestGivesHeaderTrailingBytesAndTableEntries) {
  Manifest manifest;
  manifest.layout = Layout::kTable;
  manifest.headerHigh = 0x0034;
  ManifestImage image;
  image.file = "X.BMP";
  for (std::size_t i = 0; i < image.header.size(); ++i) image.header[i] = static_cast<std::uint8_t>(i + 1);
  image.trailing = {0xEE, 0xDD, 0xCC};
  image.secondWord = 0x99;  // the validity rule wants entry 0's high byte 0, its low 24 bits not
  image.recordSize = 0;
  image.chunkLength = 1;  // neither: the second word stays as given
  image.byte7 = 0;
  manifest.images = {image};
  testkit::WriteFile(folder / "archive.json", WriteManifest(manifest));
  Put("X.BMP", testkit::IndexedBmp(2, 1, {1, 0}, table));
  const auto failure = Pack();
  ASSERT_FALSE(failure) << failure->message;
  const ReadBack back = Read(writer.bytes());
  ASSERT_EQ(back.records.size(), 1u);
  const Bytes& record = back.records[0];
  ASSERT_EQ(record.size(), kRecordPixelOffset + 2 + 3);
  for (std::size_t i = 0; i < kRecordPaletteOffset; ++i) {
    if (i == kRecordWidthOffset || i == kRecordWidthOffset + 1 || i == kRecordHeightOffset || i == kRecordHeightOffset + 1) continue;
    EXPECT_EQ(record[i], i + 1) << i;
  }
  EXPECT_EQ(LoadU16(record.data() + kRecordWidthOffset), 2u);
  EXPECT_EQ(Bytes(record.end() - 5, record.end()), (Bytes{1, 0, 0xEE, 0xDD, 0xCC}));
  EXPECT_EQ(back.index.headerHigh, 0x0034);
  EXPECT_EQ(back.index.entries[0].secondWord, 0x99u);
}

TEST_F(PackerTest, RefusalsNameTheFileAtFault) {
  const std::string path = folder.path();
  // No image at all.
  auto failure = Pack();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failure.problem, Problem::kPackTooManyImages);
  EXPECT_EQ(failure->message, path + ": holds no archive.json and no PNG or BMP file");

  // A true-colour image needs a manifest's palette.
  Put("A.PNG", testkit::RgbaPng(1, 1, {1, 2, 3, 255}));
  failure = Pack();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failure.problem, Problem::kPackNeedsPalette);
  EXPECT_EQ(failure->message, path + "/A.PNG: a true-colour image needs the palette of an archive.json to be packed");

  // An unreadable image names its file.
  Put("A.PNG", Bytes{'n', 'o', 'p', 'e'});
  failure = Pack();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failure.problem, Problem::kPackImageUnreadable);
  EXPECT_EQ(failure->message, path + "/A.PNG: neither a PNG nor a BMP file");

  // An image whose record would not fit the record buffer.
  Put("A.PNG", testkit::PngHeaderOnly(1000, 1000));
  failure = Pack();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failure.problem, Problem::kPackRecordTooLarge);
  EXPECT_EQ(failure->message, path + "/A.PNG: 1000 x 1000 is too large: its record (1,152 + width x height = 1001152 bytes) "
                                     "must fit the 720896-byte record buffer");

  // A manifest's field at fault, behind the manifest's path.
  testkit::WriteFile(folder / "archive.json", std::string("{\"format\": 2}"));
  failure = Pack();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failure.problem, Problem::kPackManifestInvalid);
  EXPECT_EQ(failure->message, path + "/archive.json: format: must be 1");
}

TEST_F(PackerTest, AStopRequestEndsThePacking) {
  Put("A.BMP", testkit::IndexedBmp(1, 1, {0}, table));
  std::stop_source stop;
  stop.request_stop();
  const auto failure = Pack(stop.get_token());
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->failure.problem, Problem::kStopped);
}

}  // namespace
}  // namespace pallimor::pack
