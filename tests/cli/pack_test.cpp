// grpconv unpack and pack from the outside: archives of both layouts and the
// bundled samples survive unpack then pack record for record, table entry
// for table entry and BMP for BMP; edits made with PIL come back as exactly
// those edits; every refusal says why and writes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "archive/archive_reader.h"
#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/format.h"
#include "archive/palette.h"
#include "platform/file_system.h"
#include "platform/system_error.h"
#include "samples.h"
#include "support/archive_builder.h"
#include "support/files.h"
#include "support/pattern_image.h"
#include "support/plain_archive.h"
#include "support/scratch_folder.h"
#include "support/system.h"
#include "support/tool_run.h"

namespace pallimor {
namespace {

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::ReadFile;
using testkit::RunGrpconv;
using testkit::ScratchFolder;
using testkit::TestImage;
using testkit::ToolRun;

constexpr const char* kPython = "/usr/bin/python3";

// What has to survive unpack and pack, taken out of one archive so that two can be compared. The
// chunk offsets of a table are left out: they depend on the compressed lengths, which may change
// while the records stay the same. For the concatenated layout, entries and headerHigh stay empty.
struct Decoded {
  Layout layout = Layout::kTable;
  std::vector<Bytes> records;
  std::vector<Bytes> entries;  // table: each entry's byte 7 and second word
  Bytes headerHigh;            // table: header word bytes 2 and 3
};

// The archive as the reading API sees it.
Decoded DecodeArchive(const Bytes& archive) {
  Decoded decoded;
  auto buffers = ArchiveBuffers::Create();
  MemorySource source(archive);
  ArchiveReader reader(source, *buffers);
  const IndexResult opened = reader.ReadIndex();
  // EXPECT and an early return stand in for ASSERT, which cannot be used in a function that
  // returns a value. A refused archive therefore gives an empty Decoded along with a recorded
  // failure.
  EXPECT_FALSE(opened.refused);
  if (opened.refused) return decoded;
  decoded.layout = opened.layout;
  Palette palette{};
  for (std::size_t k = 0; k < reader.imageCount(); ++k) {
    const ImageResult image = reader.ReadImage(k, palette);
    EXPECT_FALSE(image.skipped) << k;
    // Copied, because the result outlives the reader and its buffers, which end with this
    // function.
    decoded.records.emplace_back(image.record.begin(), image.record.end());
    // A table starts with a 4-byte header word, followed by entries of 8 bytes: a 3-byte chunk
    // offset, one more byte, then the second word. For k = 1 the entry starts at 12, its offset
    // fills bytes 12 to 14, and the range copied here is 15 up to but not including 20.
    if (opened.layout == Layout::kTable) {
      decoded.entries.emplace_back(archive.begin() + static_cast<std::ptrdiff_t>(7 + 8 * k),
                                   archive.begin() + static_cast<std::ptrdiff_t>(12 + 8 * k));
    }
  }
  if (opened.layout == Layout::kTable) decoded.headerHigh = {archive[2], archive[3]};
  return decoded;
}

// Compares by decoding both archives, so packed may be compressed differently from original and
// still pass. The ASSERT on the sizes must come before the loop, which indexes both lists with one
// counter. It leaves only this helper, so a calling test carries on after the failure. The records
// are compared inside EXPECT_TRUE, so a mismatch prints the record's number and not its bytes.
void ExpectSameArchive(const Bytes& packed, const Bytes& original) {
  const Decoded a = DecodeArchive(packed);
  const Decoded b = DecodeArchive(original);
  EXPECT_EQ(a.layout, b.layout);
  ASSERT_EQ(a.records.size(), b.records.size());
  for (std::size_t k = 0; k < a.records.size(); ++k) EXPECT_TRUE(a.records[k] == b.records[k]) << "record " << k;
  EXPECT_EQ(a.entries, b.entries);
  EXPECT_EQ(a.headerHigh, b.headerHigh);
}

ToolRun Grpconv(const std::vector<std::string>& args) { return RunGrpconv(args); }

// Why PIL cannot edit the test's images here, or empty. It is a program of
// the build machine, which the Windows build's tests cannot hand their paths.
std::string PilMissing() {
  // Asked first, so that no shell command is started on Windows.
  if (testkit::kOnWindows) return "PIL and Python are Linux programs: the Linux suite runs this test";
  // A missing interpreter and a missing PIL module both give a status other than 0, so one command
  // answers for both. Its output is discarded to keep the test log readable.
  if (std::system((std::string(kPython) + " -c 'import PIL' >/dev/null 2>&1").c_str()) == 0) return "";
  return std::string("PIL is not installed for ") + kPython;
}

// Runs a Python program with PIL on `path`; true when it succeeded.
bool RunPil(const ScratchFolder& folder, const std::string& program, const std::string& path) {
  // The script goes into the scratch folder itself and replaces that of an earlier call. The
  // folders to be packed lie deeper, so pack does not meet it. Programs can rely on sys, Image and
  // path from the lines put in front of them.
  const std::string script = folder / "edit.py";
  testkit::WriteFile(script, "import sys\nfrom PIL import Image\npath = sys.argv[1]\n" + program);
  return std::system((std::string(kPython) + " " + script + " '" + path + "'").c_str()) == 0;
}

// Runs the tool on files in a scratch folder. GoogleTest makes a new fixture object for each test,
// so names need to differ only within one test. Archives lie at the top as NAME.GRP and are
// unpacked into out/NAME, where image k becomes NAME followed by its two-digit number, as in
// SIZE02.PNG.
class PackTest : public ::testing::Test {
 protected:
  // Unpacks `archive` (written as NAME.GRP) into out/NAME/.
  std::string Unpack(const Bytes& archive, const std::string& name) {
    // The archive's file name decides the name of the folder and of the images in it, so callers
    // build paths such as folder + "/SIZE02.PNG" from the same name. An archive written earlier
    // under this name is replaced.
    const std::string path = scratch_ / (name + ".GRP");
    testkit::WriteFile(path, archive);
    const ToolRun run = Grpconv({"unpack", "-o", scratch_ / "out", path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return scratch_ / ("out/" + name);
  }

  // Does not check the exit code, unlike Unpack, because many tests expect pack to fail and look
  // at the code and message themselves.
  ToolRun Pack(const std::string& folder, const std::string& output) { return Grpconv({"pack", "-o", output, folder}); }

  // The BMP files that converting the archive writes.
  testkit::FileMap Converted(const Bytes& archive, const std::string& name) {
    // Each call gets a folder of its own. ExpectRoundTrip converts two archives under the same
    // name, which it must do because the BMP names come from the archive's name; in a shared
    // folder the second conversion would write over the first.
    const std::string folder = scratch_ / ("bmp-" + std::to_string(conversions_++));
    fs::create_directories(folder);
    const std::string path = folder + "/" + name + ".GRP";
    testkit::WriteFile(path, archive);
    const ToolRun run = Grpconv({"-q", "-j", "1", "-o", folder + "/bmp", path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return testkit::FilesIn(folder + "/bmp");
  }

  // Checks the round trip twice: through the reading API, record by record, and through the BMP
  // files the tool converts from each archive. The packed archive stays in the scratch folder as
  // NAME-packed.GRP for callers that compare further.
  void ExpectRoundTrip(const Bytes& archive, const std::string& name) {
    const std::string folder = Unpack(archive, name);
    const std::string packed = scratch_ / (name + "-packed.GRP");
    const ToolRun run = Pack(folder, packed);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Bytes repacked = ReadFile(packed);
    ExpectSameArchive(repacked, archive);
    EXPECT_EQ(Converted(repacked, name), Converted(archive, name));
  }

  ScratchFolder scratch_;
  // Numbers the folders that Converted makes, starting with bmp-0.
  int conversions_ = 0;
};

std::vector<TestImage> RandomImages(unsigned seed) {
  return testkit::RandomImages(seed, {{1, 1}, {3, 2}, {200, 40}, {128, 9}, {641, 3}, {96, 64}}, testkit::Transparency::kOddImages);
}

// The seed is part of each name, so the second round unpacks into TABLE2 and CONCAT2 and does not
// meet the files of the first.
TEST_F(PackTest, RoundTripsArchivesOfBothLayouts) {
  for (unsigned seed : {1u, 2u}) {
    const std::vector<TestImage> images = RandomImages(seed);
    SCOPED_TRACE(seed);
    ExpectRoundTrip(testkit::BuildTableArchive(images), "TABLE" + std::to_string(seed));
    ExpectRoundTrip(testkit::BuildConcatenatedArchive(images), "CONCAT" + std::to_string(seed));
  }
}

// Archives of the plain maker: the records that pack writes back are the
// records the maker wrote, known without asking the program.
TEST_F(PackTest, RoundTripsPlainArchivesToTheirRecords) {
  std::vector<plain::Bytes> records;
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1, 1}, {200, 9}, {128, 4}, {33, 65}}) {
    plain::Image image = plain::SampleImage(width, height, static_cast<int>(records.size()));
    for (std::size_t e = 0; e < image.colours.size(); e += 3) image.colours[e].alpha = static_cast<std::uint8_t>(e % 130);
    records.push_back(plain::Record(image, records.size() == 2 ? plain::Bytes{9, 8, 7} : plain::Bytes{}));
  }
  std::vector<plain::Bytes> chunks;
  for (const plain::Bytes& record : records) chunks.push_back(plain::RunStream(record));
  for (const bool table : {true, false}) {
    SCOPED_TRACE(table ? "table" : "concatenated");
    const std::string name = table ? "PLAINT" : "PLAINC";
    const std::string folder = Unpack(table ? plain::TableArchive(chunks) : plain::ConcatenatedArchive(chunks), name);
    const ToolRun run = Pack(folder, scratch_ / (name + "-packed.GRP"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Decoded packed = DecodeArchive(ReadFile(scratch_ / (name + "-packed.GRP")));
    EXPECT_EQ(packed.layout, table ? Layout::kTable : Layout::kConcatenated);
    ASSERT_EQ(packed.records.size(), records.size());
    for (std::size_t k = 0; k < records.size(); ++k) EXPECT_TRUE(packed.records[k] == records[k]) << "record " << k;
  }
}

TEST_F(PackTest, KeepsTableBytesAndTrailingBytes) {
  // Header word bytes 2-3, byte 7 of a later entry, second words that are
  // neither size, and bytes after the pixels all come back.
  const std::vector<TestImage> images = RandomImages(3);
  std::vector<Bytes> chunks;
  for (std::size_t k = 0; k < 3; ++k) {
    Bytes record = testkit::MakeRecord(images[k]);
    // Record 1 alone gets extra bytes after its pixels. The last two, "TM", are also how the
    // record marker "TM++" begins.
    if (k == 1) record.insert(record.end(), {1, 2, 3, 'T', 'M'});
    // Puts a different value at a different place in each 128-byte header: 0xA0 at byte 40 of
    // record 0, 0xA1 at byte 41 of record 1, 0xA2 at byte 42 of record 2. Headers that were
    // swapped or filled with zeros would show up as differing records.
    record[40 + k] = static_cast<std::uint8_t>(0xA0 + k);
    chunks.push_back(testkit::CompressRecord(record));
  }
  Bytes archive = testkit::BuildTableArchive(chunks);
  archive[2] = 0x12;
  // Byte 23, which is byte 7 of entry 2. Entry 0 would not do here: kRefusals has a case where a
  // changed byte 7 there breaks the table's validity rule.
  archive[7 + 8 * 2] = 0x77;
  // Bytes 16 to 19, the second word of entry 1. Pack has to carry such a value over as it stands,
  // whereas a word that holds a known size is worked out anew, as TakesAResizedImage shows.
  StoreU32(archive.data() + 8 + 8 * 1, 0xABCDEF01u);
  ExpectRoundTrip(archive, "EXTRAS");
}

TEST_F(PackTest, RoundTripsTheBundledSamplesByteForByte) {
  for (const char* name : {"SCENE", "WIDE", "GLASS"}) {
    const Bytes original = ReadFile(std::string(PALLIMOR_SAMPLES "/") + name + ".GRP");
    // Stops at a sample that could not be read, before the empty bytes reach the unpacker and fail
    // there with a less telling message.
    ASSERT_FALSE(original.empty()) << name;
    // Also leaves the NAME-packed.GRP that the byte comparison below reads.
    ExpectRoundTrip(original, name);
    // Made with the same encoder, the archive comes back whole.
    EXPECT_TRUE(ReadFile(scratch_ / (std::string(name) + "-packed.GRP")) == original) << name;
  }
}

TEST_F(PackTest, WritesBesideTheFolderByDefault) {
  const std::string folder = Unpack(testkit::BuildTableArchive(RandomImages(4)), "FACE");
  // The slash at the end must not change the default name: the archive is expected at
  // out/FACE.GRP, beside the folder and not inside it.
  const ToolRun run = Grpconv({"pack", folder + "/"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(ReadFile(folder + ".GRP").empty());
  // Looks in the folder the archive was written to, where a temporary file left behind would have
  // a name starting with a dot.
  EXPECT_TRUE(testkit::HiddenNames(scratch_ / "out").empty());
}

TEST_F(PackTest, DamagedArchiveLeavesItsFolderMarkedUnfinished) {
  // Image 1 cannot be unpacked: the others are written over an earlier
  // unpack, and archive.json, which an unpack makes the mark of an unfinished
  // one before its first image, stays that mark (a manifest without image 1
  // would renumber the images; the earlier one would pack a mix). Pack
  // refuses the folder.
  std::vector<Bytes> chunks;
  for (const TestImage& image : RandomImages(5)) chunks.push_back(testkit::CompressRecord(testkit::MakeRecord(image)));
  chunks.resize(3);
  chunks[1] = testkit::HeaderOnlyChunk(0, 10);  // width 0: no image
  const Bytes archive = testkit::BuildTableArchive(chunks);
  const std::string path = scratch_ / "BROKEN.GRP";
  testkit::WriteFile(path, archive);
  fs::create_directories(scratch_ / "out/BROKEN");
  testkit::WriteFile(scratch_ / "out/BROKEN/archive.json", std::string_view("{\"earlier\": true}"));
  const ToolRun run = Grpconv({"unpack", "--force", "-o", scratch_ / "out", path});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("image 1: image skipped"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("BROKEN.GRP: image(s) 1 of 3 not unpacked: its archive.json marks the unpack unfinished, so " +
                         scratch_ / "out/BROKEN/" + " cannot be packed"),
            std::string::npos)
      << run.err;
  const ToolRun refused = Pack(scratch_ / "out/BROKEN", scratch_ / "mixed.GRP");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("archive.json: unfinished: an unpack into this folder did not finish"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(scratch_ / "mixed.GRP"));
  EXPECT_TRUE(fs::exists(scratch_ / "out/BROKEN/BROKEN02.PNG"));
  // Packed without its manifest, the folder's images are numbered anew,
  // and pack says so.
  fs::remove(scratch_ / "out/BROKEN/archive.json");
  const ToolRun packed = Pack(scratch_ / "out/BROKEN", scratch_ / "renumbered.GRP");
  EXPECT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_NE(packed.err.find("no image between BROKEN00.PNG and BROKEN02.PNG; BROKEN02.PNG becomes image 1"),
            std::string::npos)
      << packed.err;
}

TEST_F(PackTest, UnpackWritesNothingThroughALinkedFolder) {
  PALLIMOR_POSIX_ONLY("symbolic links that any user may make");
  const std::string elsewhere = scratch_.AddFolder("elsewhere");
  // The output folder has to be there already, since the link is placed inside it at the very name
  // that unpack wants for the archive's folder.
  fs::create_directories(scratch_ / "out");
  fs::create_directory_symlink(elsewhere, scratch_ / "out/LINKED");
  const std::string path = scratch_ / "LINKED.GRP";
  testkit::WriteFile(path, testkit::BuildTableArchive(RandomImages(13)));
  const ToolRun run = Grpconv({"unpack", "-o", scratch_ / "out", path});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("out/LINKED: cannot be made: Not a directory"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// The record's offsets of pixel (x, y) and of the stored palette entry e.
std::size_t PixelOffset(int width, int height, int x, int y) {
  // Pixels are stored in vertical strips, one whole strip after another, each row by row; the last
  // strip is as narrow as what remains of the width. If strips were 4 wide, pixel (5, 2) of a 6 x
  // 3 image would be in strip 1, which is 2 wide, at 4 * 3 + 2 * 2 + 1 = 17 after the pixel start,
  // the last of the 18 pixels.
  const int strip = x / kStripWidth;
  const int stripWidth = std::min(kStripWidth, width - strip * kStripWidth);
  return kRecordPixelOffset + static_cast<std::size_t>(strip * kStripWidth * height + y * stripWidth + x % kStripWidth);
}
// Stored entries have 4 bytes, red, green, blue and alpha, and stand in an order of their own, so
// the palette index goes through StoredEntryFor before it is scaled.
std::size_t StoredOffset(std::size_t e) { return kRecordPaletteOffset + 4 * StoredEntryFor(e); }

// One change described twice, as a PIL program and as writes to the record's bytes. Both sides
// must be changed together, and their coordinates must fit the 200 x 40 image of
// TakesEditsMadeWithPil.
struct Edit {
  const char* name;
  const char* program;  // Python with PIL, editing `path`
  // Applies the same edit to the record.
  void (*expect)(Bytes& record, int width, int height);
};

// The RGBA case expects no change at all: pack has to find the palette index of each pixel from
// its colour and opacity. The first and third programs pass the transparency to save explicitly,
// so that the alpha values reach the new PNG.
const Edit kEdits[] = {
    {"pixels, palette kept",
     "im = Image.open(path)\nim.load()\nim.putpixel((3, 2), 7)\nim.putpixel((150, 20), 0)\n"
     "im.save(path, transparency=im.info.get('transparency'))\n" ,
     [](Bytes& record, int width, int height) {
       // Palette indices, not colours: the program's putpixel on a palette image sets the index
       // that the record stores.
       record[PixelOffset(width, height, 3, 2)] = 7;
       record[PixelOffset(width, height, 150, 20)] = 0;
     }},
    {"saved as true-colour RGBA", "im = Image.open(path).convert('RGBA')\nim.save(path)\n",
     [](Bytes&, int, int) {}},
    {"one colour and one alpha",
     "im = Image.open(path)\nim.load()\np = im.getpalette()\np[3 * 5:3 * 5 + 3] = [1, 2, 3]\nim.putpalette(p)\n"
     "t = bytearray(im.info.get('transparency', b'\\xff' * 256))\nt = t + b'\\xff' * (256 - len(t))\nt[9] = 100\n"
     "im.save(path, transparency=bytes(t))\n",
     [](Bytes& record, int, int) {
       record[StoredOffset(5)] = 1;
       record[StoredOffset(5) + 1] = 2;
       record[StoredOffset(5) + 2] = 3;
       // A PNG's opacity runs from 0 to 255 and the stored alpha from 0 to 127. Opacity 100 gives
       // 100 * 127 / 255 = 49.8, which rounds to 50.
       record[StoredOffset(9) + 3] = static_cast<std::uint8_t>(std::lround(100 * 127.0 / 255.0));
     }},
};

TEST_F(PackTest, TakesEditsMadeWithPil) {
  if (const std::string missing = PilMissing(); !missing.empty()) GTEST_SKIP() << missing;
  std::mt19937 rng(8);
  // Partly transparent palette: the PNG carries tRNS. Colours are distinct,
  // so a true-colour pixel names one entry.
  const std::vector<TestImage> images = {testkit::RandomImage(rng, 200, 40, true), testkit::RandomImage(rng, 64, 8, false)};
  const Bytes archive = testkit::BuildTableArchive(images);
  const Decoded original = DecodeArchive(archive);
  for (const Edit& edit : kEdits) {
    SCOPED_TRACE(edit.name);
    const std::string name = std::string("E").append(std::to_string(&edit - kEdits));
    const std::string folder = Unpack(archive, name);
    ASSERT_TRUE(RunPil(scratch_, edit.program, folder + "/" + name + "00.PNG"));
    const std::string packed = scratch_ / (name + "-packed.GRP");
    const ToolRun run = Pack(folder, packed);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Decoded repacked = DecodeArchive(ReadFile(packed));
    ASSERT_EQ(repacked.records.size(), 2u);
    Bytes expected = original.records[0];
    edit.expect(expected, 200, 40);
    EXPECT_TRUE(repacked.records[0] == expected);
    EXPECT_TRUE(repacked.records[1] == original.records[1]);
    EXPECT_EQ(repacked.entries, original.entries);
  }
}

TEST_F(PackTest, TakesAResizedImage) {
  if (const std::string missing = PilMissing(); !missing.empty()) GTEST_SKIP() << missing;
  const std::string folder = Unpack(testkit::BuildTableArchive(RandomImages(6)), "SIZE");
  ASSERT_TRUE(RunPil(scratch_, "im = Image.open(path)\nim = im.crop((0, 0, 150, 30))\nim.save(path)\n", folder + "/SIZE02.PNG"));
  const ToolRun run = Pack(folder, scratch_ / "size-packed.GRP");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Decoded repacked = DecodeArchive(ReadFile(scratch_ / "size-packed.GRP"));
  ASSERT_EQ(repacked.records.size(), 6u);
  const Bytes& record = repacked.records[2];
  EXPECT_EQ(LoadU16(record.data() + kRecordWidthOffset), 150u);
  EXPECT_EQ(LoadU16(record.data() + kRecordHeightOffset), 30u);
  EXPECT_EQ(record.size(), kRecordPixelOffset + 150 * 30);
  // A second word that was the record size follows the new one; the
  // builder's chunk length follows the new chunk length.
  const Bytes packed = ReadFile(scratch_ / "size-packed.GRP");
  const std::size_t chunkLength = LoadU24(packed.data() + 4 + 8 * 3) - LoadU24(packed.data() + 4 + 8 * 2);
  EXPECT_EQ(LoadU32(packed.data() + 8 + 8 * 2), chunkLength);
}

TEST_F(PackTest, PacksAFolderWithoutManifest) {
  const std::vector<TestImage> images = RandomImages(7);
  const std::string folder = Unpack(testkit::BuildTableArchive(images), "BARE");
  fs::remove(folder + "/archive.json");
  // An 8-bit BMP of grpconv joins the PNG files, in name order.
  const Bytes bmpArchive = testkit::BuildTableArchive(std::vector<TestImage>{images[2]});
  testkit::FileMap bmp = Converted(bmpArchive, "ZZ");
  ASSERT_EQ(bmp.size(), 1u);
  testkit::WriteFile(folder + "/ZZ00.BMP", bmp.begin()->second);
  testkit::WriteFile(folder + "/notes.txt", std::string_view("not an image"));
  const ToolRun run = Pack(folder, scratch_ / "bare-packed.GRP");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Bytes packed = ReadFile(scratch_ / "bare-packed.GRP");
  const Decoded decoded = DecodeArchive(packed);
  ASSERT_EQ(decoded.records.size(), images.size() + 1);
  EXPECT_EQ(decoded.layout, Layout::kTable);
  for (std::size_t k = 0; k < decoded.records.size(); ++k) {
    const TestImage& image = k < images.size() ? images[k] : images[2];
    const Bytes& record = decoded.records[k];
    Bytes header(kRecordPaletteOffset, 0);
    std::copy(kMarker.begin(), kMarker.end(), header.begin());
    StoreU16(header.data() + kRecordWidthOffset, static_cast<std::uint32_t>(image.width));
    StoreU16(header.data() + kRecordHeightOffset, static_cast<std::uint32_t>(image.height));
    EXPECT_TRUE(std::equal(header.begin(), header.end(), record.begin())) << k;
    const Bytes made = testkit::MakeRecord(image);
    EXPECT_TRUE(std::equal(made.begin() + kRecordPixelOffset, made.end(), record.begin() + kRecordPixelOffset)) << k;
    EXPECT_EQ(LoadU32(packed.data() + 8 + 8 * k), record.size()) << k;
  }
  // The BMP's colour table holds the stored alpha bytes: its record is the
  // one the image makes, palette included.
  EXPECT_TRUE(decoded.records.back() == testkit::MakeRecord(images[2]));
}

TEST_F(PackTest, ReadsIndexedPngOfEveryDepth) {
  if (const std::string missing = PilMissing(); !missing.empty()) GTEST_SKIP() << missing;
  // PIL saves 1-, 2-, 4- and 8-bit palette files (and ImageMagick, when
  // present, an interlaced one); PIL's own reading of each gives the indices
  // the packed record must hold.
  const std::string folder = scratch_.AddFolder("depths");
  ASSERT_TRUE(RunPil(scratch_,
                     "import os, random, shutil, subprocess\n"
                     "random.seed(3)\n"
                     "for bits in (1, 2, 4, 8):\n"
                     "    im = Image.new('P', (37, 23))\n"
                     "    im.putpalette([random.randrange(256) for _ in range(3 * (1 << bits))])\n"
                     "    im.putdata([random.randrange(1 << bits) for _ in range(37 * 23)])\n"
                     "    im.save(os.path.join(path, 'D%d.PNG' % bits), bits=bits)\n"
                     "magick = shutil.which('convert')\n"
                     "if magick:\n"
                     "    subprocess.run([magick, os.path.join(path, 'D8.PNG'), '-interlace', 'PNG', 'PNG8:' + os.path.join(path, 'D9.PNG')], check=True)\n"
                     "for name in sorted(os.listdir(path)):\n"
                     "    if name.endswith('.PNG'):\n"
                     "        open(os.path.join(path, name[:-4] + '.raw'), 'wb').write(bytes(Image.open(os.path.join(path, name)).getdata()))\n",
                     folder));
  const ToolRun run = Pack(folder, scratch_ / "depths.GRP");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Decoded decoded = DecodeArchive(ReadFile(scratch_ / "depths.GRP"));
  std::vector<std::string> names;
  // A folder is listed in no particular order, so the names are sorted to line up with the
  // records, which pack takes in name order. There are four names, or five where ImageMagick added
  // the interlaced D9.
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".raw") names.push_back(testkit::Utf8(entry.path().stem()));
  }
  std::sort(names.begin(), names.end());
  ASSERT_EQ(decoded.records.size(), names.size());
  for (std::size_t k = 0; k < names.size(); ++k) {
    const Bytes indices = ReadFile(folder + "/" + names[k] + ".raw");
    TestImage image;
    image.width = 37;
    image.height = 23;
    image.pixels = indices;
    // MakeRecord puts PIL's row-by-row indices into strip order. The image has no palette set
    // here, so only the part from the pixel offset on can be compared.
    const Bytes expected = testkit::MakeRecord(image);
    const Bytes& record = decoded.records[k];
    // Must hold before the comparison below, which runs to the end of expected and would otherwise
    // read past a shorter record.
    ASSERT_EQ(record.size(), expected.size()) << names[k];
    EXPECT_TRUE(std::equal(expected.begin() + kRecordPixelOffset, expected.end(), record.begin() + kRecordPixelOffset))
        << names[k];
  }
}

// A folder unpacked from a small archive, broken by `breakIt`.
struct Refusal {
  // The message is a std::string because some are put together at run time from the platform's own
  // wording for an error.
  const char* name;
  void (*breakIt)(const std::string& folder);
  std::string message;
};

void EditManifest(const std::string& folder, const std::string& from, const std::string& to) {
  std::string text = testkit::Text(ReadFile(folder + "/archive.json"));
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  testkit::WriteFile(folder + "/archive.json", text);
}

// The header of a 1 x 1 BMP file of `bits` per pixel whose colour table
// declares `colours` entries, and one row of 4 bytes.
Bytes OnePixelBmp(std::uint8_t bits, std::uint32_t colours) {
  // 54 bytes are the 14-byte file header and the 40-byte info header; the 4 more are the single
  // row, since BMP rows are padded to a multiple of 4 bytes. The pixel data is declared at 54, so
  // no colour table is actually there, whatever number of colours is declared.
  Bytes bmp(54 + 4, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  StoreU32(bmp.data() + 10, 54);
  StoreU32(bmp.data() + 14, 40);
  StoreU32(bmp.data() + 18, 1);
  StoreU32(bmp.data() + 22, 1);
  bmp[28] = bits;
  StoreU32(bmp.data() + 46, colours);
  return bmp;
}

const Refusal kRefusals[] = {
    {"manifest not JSON", [](const std::string& f) { testkit::WriteFile(f + "/archive.json", std::string_view("{")); },
     "archive.json: not valid JSON"},
    {"field missing", [](const std::string& f) { EditManifest(f, "\"header\"", "\"headless\""); },
     "images[0].header: missing"},
    {"field malformed", [](const std::string& f) { EditManifest(f, "\"byte7\": 0", "\"byte7\": 300"); },
     "images[0].byte7: must be a whole number from 0 to 255"},
    {"header of the wrong length", [](const std::string& f) { EditManifest(f, "\"header\": \"", "\"header\": \"0000"); },
     "images[0].header: must hold 128 bytes (256 hexadecimal digits)"},
    {"palette of the wrong length",
     [](const std::string& f) { EditManifest(f, "\"palette\": [\n        \"", "\"palette\": [\n        \"00000000\", \""); },
     "images[0].palette: must be an array of 256 entries"},
    {"palette entry malformed", [](const std::string& f) { EditManifest(f, "\"palette\": [\n        \"", "\"palette\": [\n        \"zz"); },
     "images[0].palette[0]"},
    {"layout unknown", [](const std::string& f) { EditManifest(f, "\"table\"", "\"heap\""); },
     "layout: must be \"table\" or \"concatenated\""},
    {"image missing", [](const std::string& f) { fs::remove(f + "/R01.PNG"); }, "R01.PNG: cannot be read: " + testkit::ReasonText(platform::kNoSuchFile, "No such file")},
    {"image of the wrong kind", [](const std::string& f) { testkit::WriteFile(f + "/R01.PNG", std::string_view("GIF89a")); },
     "R01.PNG: neither a PNG nor a BMP file"},
    {"damaged PNG",
     [](const std::string& f) {
       Bytes png = ReadFile(f + "/R01.PNG");
       png.resize(png.size() / 2);
       testkit::WriteFile(f + "/R01.PNG", png);
     },
     "R01.PNG: not a readable PNG file"},
    {"16-bit BMP",
     [](const std::string& f) { testkit::WriteFile(f + "/R01.PNG", OnePixelBmp(16, 0)); },
     "R01.PNG: a 16-bit BMP file: only BMP files of 1, 4, 8, 24 or 32 bits"},
    {"BMP with too many colours",
     [](const std::string& f) { testkit::WriteFile(f + "/R01.PNG", OnePixelBmp(8, 257)); },
     "R01.PNG: not a readable BMP file: more than 256 colours"},
    {"table rule broken", [](const std::string& f) { EditManifest(f, "\"byte7\": 0", "\"byte7\": 1"); },
     "the table would break the validity rule"},
};

TEST_F(PackTest, RefusesWithAClearMessageAndWritesNothing) {
  std::mt19937 rng(9);
  const std::vector<TestImage> images = {testkit::RandomImage(rng, 20, 10), testkit::RandomImage(rng, 30, 5)};
  for (const Refusal& refusal : kRefusals) {
    SCOPED_TRACE(refusal.name);
    const std::string name = "R";
    // Each case starts from a newly unpacked folder, so the damage done by one cannot cause the
    // refusal expected of the next.
    fs::remove_all(scratch_ / "out");
    const std::string folder = Unpack(testkit::BuildTableArchive(images), name);
    refusal.breakIt(folder);
    const std::string output = scratch_ / "refused.GRP";
    const ToolRun run = Pack(folder, output);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(refusal.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no archive written"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(output));
    // The output would be at the top of the scratch folder, so a temporary file left by a refused
    // run would be found here.
    EXPECT_TRUE(testkit::HiddenNames(scratch_.path()).empty());
  }
}

// PNG files whose header or chunks ask for more than pack holds: refused
// from the header before anything is decoded, or when libspng's working
// memory runs out, never by a crash. Made with Python's zlib: `png(width,
// height, extra chunks, pixel bytes)` writes an 8-bit RGBA file.
struct HostilePng {
  // The program is a single Python expression that gives the file's bytes; the test inserts it
  // into a write call after the definitions of chunk and png.
  const char* name;
  const char* program;
  const char* message;
};

const HostilePng kHostilePngs[] = {
    {"declared 65535 x 65535, data missing", "png(65535, 65535, b'', b'')", "R01.PNG: the image is too large (65535 x 65535)"},
    {"declared past the record buffer, data missing", "png(1000, 720, b'', b'')",
     "R01.PNG: 1000 x 720 is too large: its record (1,152 + width x height = 721,152 bytes) must fit the 720,896-byte record buffer"},
    {"20 MiB of zTXt text",
     "png(16, 16, b''.join(chunk(b'zTXt', b'k%d\\0\\0' % i + zlib.compress(b'y' * 1000000)) for i in range(20)), None)",
     "R01.PNG: too large to read: its PNG data needs more than 16 MiB of working memory"},
    // Large text within the working memory is read: the image gets as far
    // as its colours.
    {"8 MB of tEXt text", "png(16, 16, b''.join(chunk(b'tEXt', b'k%d\\0' % i + b'x' * 200000) for i in range(40)), None)",
     "R01.PNG: pixel (0, 0) is #010203 with opacity 7"},
    // Not hostile, but made the same way: grey levels are read as colours.
    {"greyscale", "grey(16, 16)",
     "R01.PNG: pixel (0, 0) is #050505 with opacity 255, which is no colour of the image's palette (--remap maps "
     "such colours to the nearest)"},
};

TEST_F(PackTest, RefusesPngFilesTooLargeToRead) {
  if (testkit::kOnWindows) GTEST_SKIP() << "its PNG files are made by Python, a Linux program: the Linux suite runs this test";
  if (!fs::exists(kPython)) GTEST_SKIP() << kPython << " is not installed";
  std::mt19937 rng(15);
  const std::vector<TestImage> images = {testkit::RandomImage(rng, 20, 10), testkit::RandomImage(rng, 30, 5)};
  const std::string folder = Unpack(testkit::BuildTableArchive(images), "R");
  for (const HostilePng& c : kHostilePngs) {
    SCOPED_TRACE(c.name);
    const std::string script = scratch_ / "hostile.py";
    testkit::WriteFile(script, std::string(
        "import struct, sys, zlib\n"
        "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
        "def png(w, h, extra, pixels):\n"
        "    if pixels is None: pixels = b''.join(b'\\0' + b'\\1\\2\\3\\7' * w for _ in range(h))\n"
        "    return (b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) + extra +\n"
        "            chunk(b'IDAT', zlib.compress(pixels)) + chunk(b'IEND', b''))\n"
        "def grey(w, h):\n"
        "    return (b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 0, 0, 0, 0)) +\n"
        "            chunk(b'IDAT', zlib.compress(b''.join(b'\\0' + b'\\5' * w for _ in range(h)))) + chunk(b'IEND', b''))\n"
        "open(sys.argv[1], 'wb').write(") + c.program + ")\n");
    ASSERT_EQ(std::system((std::string(kPython) + " " + script + " '" + folder + "/R01.PNG'").c_str()), 0);
    const std::string output = scratch_ / "hostile.GRP";
    const ToolRun run = Pack(folder, output);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(output));
  }
}

TEST_F(PackTest, SaysWhyTheArchiveCannotBeWritten) {
  const std::string folder = Unpack(testkit::BuildTableArchive(RandomImages(14)), "W");
  const std::string taken = scratch_.AddFolder("taken.GRP");
  testkit::WriteFile(scratch_ / "file", std::string_view("a file"));
  const struct {
    std::string output;
    std::string reason;
  } cases[] = {
      {scratch_ / "file/w.GRP", "cannot be made: " + testkit::ReasonText(platform::kNotFolder, "Not a directory")},
      {taken, "cannot be written: " + testkit::ReasonText(platform::kIsFolder, "Is a directory")}};
  for (const auto& c : cases) {
    const ToolRun run = Pack(folder, c.output);
    EXPECT_EQ(run.exitCode, 1);
    const std::string shown = c.reason.starts_with("cannot be made") ? std::string(platform::ParentOf(c.output)) : c.output;
    EXPECT_NE(run.err.find(shown + ": " + c.reason + "; no archive written"), std::string::npos) << run.err;
  }
  EXPECT_TRUE(fs::is_empty(taken));
  EXPECT_TRUE(testkit::HiddenNames(scratch_.path()).empty());
}

TEST_F(PackTest, RefusesTrueColourPixelsOutsideThePalette) {
  if (const std::string missing = PilMissing(); !missing.empty()) GTEST_SKIP() << missing;
  std::mt19937 rng(10);
  const std::string folder = Unpack(testkit::BuildTableArchive(std::vector<TestImage>{testkit::RandomImage(rng, 40, 20)}), "TC");
  // A colour no entry has: the palette's colours are random, so one of eight
  // neighbours of (1, 2, 3) is free.
  ASSERT_TRUE(RunPil(scratch_,
                     "im = Image.open(path).convert('RGB')\n"
                     "used = {im.getpixel((x, y)) for x in range(40) for y in range(20)}\n"
                     "free = next(c for c in [(1, 2, 3), (4, 5, 6), (7, 8, 9)] if c not in used)\n"
                     "im.putpixel((17, 11), free)\nim.save(path)\nopen(path + '.colour', 'w').write('#%02X%02X%02X' % free)\n",
                     folder + "/TC00.PNG"));
  const std::string colour = testkit::Text(ReadFile(folder + "/TC00.PNG.colour"));
  const ToolRun run = Pack(folder, scratch_ / "tc-packed.GRP");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("TC00.PNG: pixel (17, 11) is " + colour + " with opacity 255"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(scratch_ / "tc-packed.GRP"));
}

TEST_F(PackTest, RefusesImagesPastTheRecordBufferAndTooMany) {
  if (const std::string missing = PilMissing(); !missing.empty()) GTEST_SKIP() << missing;
  std::mt19937 rng(11);
  const std::string folder = Unpack(testkit::BuildTableArchive(std::vector<TestImage>{testkit::RandomImage(rng, 8, 8)}), "BIG");
  ASSERT_TRUE(RunPil(scratch_, "im = Image.open(path)\nim = im.resize((1000, 720))\nim.save(path)\n", folder + "/BIG00.PNG"));
  ToolRun run = Pack(folder, scratch_ / "big-packed.GRP");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("1000 x 720 is too large"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("720,896-byte record buffer"), std::string::npos) << run.err;

  // 384 images in a folder without manifest.
  const std::string many = scratch_.AddFolder("many");
  const Bytes png = ReadFile(scratch_ / "out/BIG/BIG00.PNG");
  for (int k = 0; k < 384; ++k) testkit::WriteFile(many + "/I" + std::to_string(1000 + k) + ".PNG", png);
  run = Pack(many, scratch_ / "many.GRP");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("384 images; an archive holds at most 383"), std::string::npos) << run.err;
}

// 1,152 + 128 x 5,623 = 720,896: a record of exactly the buffer's size is
// packed; one trailing byte more is refused.
TEST_F(PackTest, PacksARecordOfExactlyTheBufferSize) {
  const plain::Image image = plain::SampleImage(128, 5623);
  const plain::Bytes record = plain::Record(image);
  ASSERT_EQ(record.size(), 720'896u);
  const std::string folder = Unpack(plain::TableArchive({plain::RunStream(record)}), "FULL");
  // Not full.GRP: on a system of case-blind names that is the FULL.GRP unpacked.
  const ToolRun run = Pack(folder, scratch_ / "full-packed.GRP");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Decoded packed = DecodeArchive(ReadFile(scratch_ / "full-packed.GRP"));
  ASSERT_EQ(packed.records.size(), 1u);
  EXPECT_TRUE(packed.records[0] == record);

  EditManifest(folder, "\"trailing\": \"\"", "\"trailing\": \"00\"");
  const ToolRun over = Pack(folder, scratch_ / "over.GRP");
  EXPECT_EQ(over.exitCode, 1);
  EXPECT_NE(over.err.find("FULL00.PNG: 128 x 5623 is too large: its record (1,152 + width x height + 1 trailing = 720,897 bytes)"),
            std::string::npos)
      << over.err;
  EXPECT_FALSE(fs::exists(scratch_ / "over.GRP"));
}

// Entries 3 and 200 share a colour and opacity: a true-colour pixel of that
// colour becomes index 3, wherever it came from.
TEST_F(PackTest, TakesTheFirstOfTwoEqualEntries) {
  if (const std::string missing = PilMissing(); !missing.empty()) GTEST_SKIP() << missing;
  plain::Image image = plain::SampleImage(40, 6);
  image.colours[3] = image.colours[200] = {10, 20, 30, 0x80};
  for (std::size_t p = 0; p < image.pixels.size(); ++p) image.pixels[p] = std::array<std::uint8_t, 4>{3, 200, 7, 250}[p % 4];
  const std::string folder = Unpack(plain::TableArchive({plain::LiteralStream(plain::Record(image))}), "TWIN");
  ASSERT_TRUE(RunPil(scratch_, "im = Image.open(path).convert('RGB')\nim.save(path)\n", folder + "/TWIN00.PNG"));
  const ToolRun run = Pack(folder, scratch_ / "twin.GRP");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  plain::Image expected = image;
  for (std::uint8_t& index : expected.pixels) index = index == 200 ? 3 : index;
  const Decoded packed = DecodeArchive(ReadFile(scratch_ / "twin.GRP"));
  ASSERT_EQ(packed.records.size(), 1u);
  EXPECT_TRUE(packed.records[0] == plain::Record(expected));
}

// A refused pack leaves an archive already at the target as it was, even
// with --force.
TEST_F(PackTest, KeepsTheTargetWhenItRefuses) {
  const std::string folder = Unpack(plain::TableArchive({plain::LiteralStream(plain::Record(plain::SampleImage(9, 4)))}), "KEEP");
  const std::string target = scratch_ / "KEEP.GRP";
  testkit::WriteFile(target, std::string_view("the archive that was there"));
  testkit::WriteFile(folder + "/KEEP00.PNG", std::string_view("GIF89a"));
  const ToolRun run = Grpconv({"pack", "--force", "-o", target, folder});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("KEEP00.PNG: neither a PNG nor a BMP file; no archive written"), std::string::npos) << run.err;
  EXPECT_EQ(testkit::Text(ReadFile(target)), "the archive that was there");
  EXPECT_TRUE(testkit::HiddenNames(scratch_.path()).empty());
}

// Without -o, unpack makes BASE/ in the current folder; pack then writes
// BASE.GRP beside it.
TEST_F(PackTest, UnpacksIntoTheCurrentFolderByDefault) {
  const plain::Bytes record = plain::Record(plain::SampleImage(20, 3));
  const std::string archive = scratch_ / "in/Home.grp";
  fs::create_directories(scratch_ / "in");
  testkit::WriteFile(archive, plain::TableArchive({plain::LiteralStream(record)}));
  const std::string here = scratch_.AddFolder("here");
  const ToolRun run = RunGrpconv({"unpack", archive}, {.workingFolder = here});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::exists(here + "/HOME/HOME00.PNG"));
  EXPECT_TRUE(fs::exists(here + "/HOME/archive.json"));
  EXPECT_EQ(std::distance(fs::directory_iterator(here), fs::directory_iterator()), 1) << "only HOME/";
  const ToolRun packed = RunGrpconv({"pack", "HOME"}, {.workingFolder = here});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  const Decoded decoded = DecodeArchive(ReadFile(here + "/HOME.GRP"));
  ASSERT_EQ(decoded.records.size(), 1u);
  EXPECT_TRUE(decoded.records[0] == record);
}

TEST_F(PackTest, RefusesAConcatenatedRecordWithoutItsMarker) {
  std::mt19937 rng(12);
  const std::string folder = Unpack(testkit::BuildConcatenatedArchive(std::vector<TestImage>{testkit::RandomImage(rng, 8, 8)}), "CAT");
  EditManifest(folder, "\"header\": \"544d2b2b", "\"header\": \"00000000");
  const ToolRun run = Pack(folder, scratch_ / "cat-packed.GRP");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("every record must start with \"TM++\""), std::string::npos) << run.err;
}

#ifndef _WIN32
// A stop signal ends unpack and pack at the next image, and pack sooner,
// while it compresses one: with 128 + the signal, a line that says so, no
// temporary, and neither archive nor archive.json half made.
struct StopCase {
  const char* name;
  bool pack;
  int signal;
  friend void PrintTo(const StopCase& value, std::ostream* out) { *out << value.name; }
};

class StopTest : public PackTest, public ::testing::WithParamInterface<StopCase> {
 protected:
  // 24 full-size images of noise in four colours, stored as literals (no
  // compression to wait for here). Every two-byte key recurs everywhere and
  // matches stay short, so the encoder walks its longest chains: packing
  // them takes seconds.
  static Bytes SlowArchive() {
    std::mt19937 rng(11);
    std::vector<Bytes> chunks;
    for (int k = 0; k < 24; ++k) {
      TestImage image = testkit::RandomImage(rng, 640, 480);
      for (std::uint8_t& pixel : image.pixels) pixel = static_cast<std::uint8_t>(rng() & 3);
      chunks.push_back(testkit::LiteralStream(testkit::MakeRecord(image)));
    }
    return testkit::BuildTableArchive(chunks);
  }
};

// The exit status once the child ends, and how long after `from` it ended;
// -1 when it still runs after a minute (it is then killed).
std::pair<int, double> WaitForEnd(pid_t child, std::chrono::steady_clock::time_point from) {
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
      return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), seconds};
    }
    if (std::chrono::steady_clock::now() - from > std::chrono::minutes(1)) {
      kill(child, SIGKILL);
      testkit::WaitFor(child);
      return {-1, 60};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST_P(StopTest, EndsWithTheSignalLeavingNothingHalfMade) {
  const Bytes archive = SlowArchive();
  const std::string path = scratch_ / "SLOW.GRP";
  testkit::WriteFile(path, archive);
  const std::string unpacked = scratch_ / "out/SLOW";
  const std::string packed = scratch_ / "packed/SLOW.GRP";
  fs::create_directories(scratch_ / "packed");
  if (GetParam().pack) {
    const ToolRun run = Grpconv({"unpack", "-o", scratch_ / "out", path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  const std::vector<std::string> args = GetParam().pack ? std::vector<std::string>{"pack", "-o", packed, unpacked}
                                                        : std::vector<std::string>{"unpack", "-o", scratch_ / "out", path};
  const int err = ::open((scratch_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t child = testkit::StartGrpconv(args, {.err = err});
  ::close(err);
  ASSERT_GT(child, 0);
  // Under way: unpack has written a PNG file; pack has read its manifest
  // and two images, so it is packing the third at least.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto underWay = [&] {
    if (!GetParam().pack) return fs::exists(unpacked + "/SLOW00.PNG");
    const auto sizes = fs::file_size(unpacked + "/archive.json") + fs::file_size(unpacked + "/SLOW00.PNG") +
                       fs::file_size(unpacked + "/SLOW01.PNG");
    return testkit::BytesReadBy(child) > static_cast<std::int64_t>(sizes);
  };
  if (GetParam().pack && testkit::BytesReadBy(getpid()) < 0) {
    std::printf("note: /proc/PID/io does not say how far pack has come: the signal comes 300 ms after the start\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  } else {
    while (!underWay() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(underWay()) << "not under way after 60 s";
  }
  const auto sent = std::chrono::steady_clock::now();
  kill(child, GetParam().signal);
  const auto [status, seconds] = WaitForEnd(child, sent);
  EXPECT_EQ(status, 128 + GetParam().signal);
  // Generous, for two busy cores under a sanitizer: a run that went on
  // unstopped would take many times as long.
  EXPECT_LT(seconds, 10.0);
  std::printf("stopped %.3f s after the signal\n", seconds);

  const std::string err_text = testkit::Text(ReadFile(scratch_ / "err.txt"));
  EXPECT_NE(err_text.find(GetParam().pack ? "stopped; no archive written" : "interrupted"), std::string::npos) << err_text;
  if (GetParam().pack) {
    EXPECT_TRUE(fs::is_empty(scratch_ / "packed")) << "no archive and no temporary";
  } else {
    // archive.json is still the mark of an unfinished unpack, which pack
    // refuses.
    EXPECT_NE(testkit::Text(ReadFile(unpacked + "/archive.json")).find("\"unfinished\": true"), std::string::npos);
    EXPECT_NE(err_text.find("cannot be packed until it is unpacked again"), std::string::npos) << err_text;
    EXPECT_TRUE(testkit::HiddenNames(unpacked).empty()) << "no temporary";
    EXPECT_LT(testkit::FilesIn(unpacked).size(), 25u) << "stopped before the end";
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, StopTest,
                         ::testing::Values(StopCase{"UnpackSIGINT", false, SIGINT}, StopCase{"UnpackSIGTERM", false, SIGTERM},
                                           StopCase{"UnpackSIGHUP", false, SIGHUP}, StopCase{"UnpackSIGQUIT", false, SIGQUIT},
                                           StopCase{"PackSIGINT", true, SIGINT}, StopCase{"PackSIGTERM", true, SIGTERM},
                                           StopCase{"PackSIGHUP", true, SIGHUP}, StopCase{"PackSIGQUIT", true, SIGQUIT}),
                         [](const auto& param) { return std::string(param.param.name); });
#endif

}  // namespace
}  // namespace pallimor
