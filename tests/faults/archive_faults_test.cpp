// Damaged archives in the middle of a grpconv batch: each bad archive sits
// between two good ones. The good ones must give exactly their files, the
// bad one the images it still holds (each file complete) and one line per
// problem naming it, and the exit status must say whether anything failed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/buffers.h"
#include "archive/format.h"
#include "archive/image_record.h"
#include "archive/problem.h"
#include "fault_support.h"
#include "output/bmp_format.h"

namespace pallimor::faults {
namespace {

struct Expected {
  Problem problem;
  int image;  // -1: the whole archive
};

struct ArchiveCase {
  const char* name;
  std::function<Bytes()> make;
  std::vector<Expected> problems;
  std::set<int> written;  // image numbers whose files the bad archive still gives
  FileMap exact = {};     // files whose every byte is known beforehand
};

void PrintTo(const ArchiveCase& c, std::ostream* out) { *out << c.name; }

std::vector<Bytes> Chunks(const std::vector<TestImage>& images) {
  std::vector<Bytes> chunks;
  for (const TestImage& image : images) chunks.push_back(testkit::CompressRecord(testkit::MakeRecord(image)));
  return chunks;
}

std::uint32_t Offset(const Bytes& table, std::size_t k) {
  return LoadU24(table.data() + 4 + 8 * k);
}

void SetOffset(Bytes& table, std::size_t k, std::uint32_t offset) {
  StoreU24(table.data() + 4 + 8 * k, offset);
}

Bytes ThreeInATable() { return testkit::BuildTableArchive(Chunks(TinyImages(3, 40))); }

// A literal stream of `size` bytes that holds a whole 640 x 480 record.
Bytes LiteralChunkOfSize(std::size_t size) {
  const Bytes record = testkit::MakeRecord(TinyImage(640, 480, 7));
  // A stream of n bytes carries n - ceil(n / 9) literals.
  Bytes data = record;
  data.resize(size - (size + 8) / 9, 0x5A);
  Bytes stream = testkit::LiteralStream(data);
  EXPECT_EQ(stream.size(), size);
  return stream;
}

std::set<int> Range(int count) {
  std::set<int> numbers;
  for (int k = 0; k < count; ++k) numbers.insert(k);
  return numbers;
}

// An archive and its files made by hand, byte by byte, from the format's
// rules alone: two 2 x 2 images in a table, the second chunk cut so that its
// record ends inside the palette. The records are stored as literals only
// (flag byte 0xFF before every eight bytes).
Bytes HandMadeRecord() {
  Bytes record(1156, 0);
  const Bytes head = {'T', 'M', '+', '+'};
  std::copy(head.begin(), head.end(), record.begin());
  record[28] = 2;  // width
  record[32] = 2;  // height
  // Stored entries are red, green, blue, alpha; stored 8 and 16 swap places.
  const auto stored = [&](std::size_t entry, Bytes rgba) {
    std::copy(rgba.begin(), rgba.end(), record.begin() + static_cast<std::ptrdiff_t>(128 + 4 * entry));
  };
  stored(1, {0x11, 0x22, 0x33, 0x40});
  stored(8, {0x44, 0x55, 0x66, 0x7F});
  stored(16, {0x77, 0x88, 0x99, 0x00});
  stored(255, {0xAA, 0xBB, 0xCC, 0xFF});
  const Bytes pixels = {1, 8, 16, 255};  // top row 1 8, bottom row 16 255
  std::copy(pixels.begin(), pixels.end(), record.begin() + 1152);
  return record;
}

Bytes HandMadeArchive() {
  const Bytes stream = testkit::LiteralStream(HandMadeRecord());  // 1156 + 145 flag bytes
  EXPECT_EQ(stream.size(), 1301u);
  Bytes archive = {2, 0, 0, 0,                    // two images
                   0x14, 0, 0, 0, 1, 0, 0, 0,     // chunk 0 at 20
                   0x29, 0x05, 0, 0, 1, 0, 0, 0};  // chunk 1 at 20 + 1301
  archive.reserve(archive.size() + 2 * stream.size());  // growing in insert trips GCC 12's -Warray-bounds at -O3
  archive.insert(archive.end(), stream.begin(), stream.end());
  // 1,200 bytes of the second stream: 133 groups of 9 and 3 bytes, so 1,066
  // bytes of record, which end inside stored entry 234.
  archive.insert(archive.end(), stream.begin(), stream.begin() + 1200);
  return archive;
}

// An 8-bit 2 x 2 BMP: 1,078 + 2 * 4 bytes. `entries` go into an otherwise
// zero colour table (blue, green, red, alpha); each row is padded with the
// image's first two indices.
Bytes HandMadeBmp(const std::vector<std::pair<std::size_t, Bytes>>& entries, const Bytes& bottomUpRows) {
  Bytes file = {'B', 'M', 0x3E, 0x04, 0, 0,  0, 0, 0, 0,  0x36, 0x04, 0, 0,
                40, 0, 0, 0,  2, 0, 0, 0,  2, 0, 0, 0,  1, 0, 8, 0,
                0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 1, 0, 0,  0, 0, 0, 0};
  Bytes table(1024, 0);
  for (const auto& [entry, bgra] : entries) {
    std::copy(bgra.begin(), bgra.end(), table.begin() + static_cast<std::ptrdiff_t>(4 * entry));
  }
  file.insert(file.end(), table.begin(), table.end());
  file.insert(file.end(), bottomUpRows.begin(), bottomUpRows.end());
  return file;
}

FileMap HandMadeFiles() {
  const std::vector<std::pair<std::size_t, Bytes>> firstPalette = {
      {1, {0x33, 0x22, 0x11, 0x40}}, {8, {0x99, 0x88, 0x77, 0x00}}, {16, {0x66, 0x55, 0x44, 0x7F}},
      {255, {0xCC, 0xBB, 0xAA, 0xFF}}};
  // The cut record keeps stored entries 0 to 233; its pixels read as 0.
  const std::vector<std::pair<std::size_t, Bytes>> cutPalette(firstPalette.begin(), firstPalette.end() - 1);
  return {{"BAD00.BMP", HandMadeBmp(firstPalette, {16, 255, 1, 8, 1, 8, 1, 8})},
          {"BAD01.BMP", HandMadeBmp(cutPalette, {0, 0, 0, 0, 0, 0, 0, 0})}};
}

const ArchiveCase kCases[] = {
    {"HandMadeTableCutInsideAPalette", HandMadeArchive, {{Problem::kRecordShort, 1}}, {0, 1}, HandMadeFiles()},
    {"TableCutInsideAChunk",
     [] {
       Bytes archive = ThreeInATable();
       archive.resize((Offset(archive, 1) + Offset(archive, 2)) / 2);
       return archive;
     },
     {{Problem::kChunkTruncated, 1}, {Problem::kRecordShort, 1}, {Problem::kChunkEndsBeforeStart, 2}},
     {0, 1}},
    {"ConcatenatedCutInsideTheLastChunk",
     [] {
       const std::vector<Bytes> chunks = Chunks(TinyImages(3, 50));
       Bytes archive = testkit::BuildConcatenatedArchive(chunks);
       archive.resize(archive.size() - chunks[2].size() / 2);
       return archive;
     },
     {{Problem::kRecordShort, 2}},
     {0, 1, 2}},
    {"CutInsideTheTable",
     [] {
       Bytes archive = testkit::BuildTableArchive(Chunks(TinyImages(10, 60)));
       archive.resize(64);  // 7 whole entries, all pointing past the end
       return archive;
     },
     {{Problem::kTableTruncated, -1},
      {Problem::kChunkPastEnd, 0}, {Problem::kChunkPastEnd, 5},
      {Problem::kChunkEndsBeforeStart, 6}},
     {}},
    {"CutAfter16Bytes",
     [] {
       Bytes archive = ThreeInATable();
       archive.resize(16);
       return archive;
     },
     {{Problem::kFileTooSmall, -1}},
     {}},
    {"OffsetsPastTheEnd",
     [] {
       Bytes archive = ThreeInATable();
       const auto size = static_cast<std::uint32_t>(archive.size());
       SetOffset(archive, 1, size + 100);
       SetOffset(archive, 2, size + 200);
       return archive;
     },
     {{Problem::kChunkTruncated, 0}, {Problem::kChunkPastEnd, 1},
      {Problem::kChunkEndsBeforeStart, 2}},
     {0}},
    {"DescendingOffsets",
     [] {
       Bytes archive = ThreeInATable();
       const std::uint32_t first = Offset(archive, 0);
       SetOffset(archive, 0, Offset(archive, 2));
       SetOffset(archive, 2, first);
       return archive;
     },
     // Both earlier chunks end before they start; the last now runs over
     // all three streams and gives the first image again.
     {{Problem::kChunkEndsBeforeStart, 0}, {Problem::kChunkEndsBeforeStart, 1}},
     {2}},
    {"OverlappingChunks",
     [] {
       Bytes archive = ThreeInATable();
       SetOffset(archive, 1, Offset(archive, 0));  // chunk 0 is empty, chunk 1 covers it
       return archive;
     },
     // The empty chunk decodes to a record of zeros: an image of 0 x 0,
     // written as a file without pixels.
     {{Problem::kEmptyImage, 0}},
     {0, 1, 2}},
    {"TableOf384Chunks",
     [] { return testkit::BuildTableArchive(Chunks(TinyImages(384, 70))); },
     {{Problem::kTooManyChunks, -1}},
     Range(383)},
    {"ConcatenatedOf500Chunks",
     [] { return testkit::BuildConcatenatedArchive(Chunks(TinyImages(500, 80))); },
     {{Problem::kTooManyChunks, -1}},
     Range(383)},
    {"ChunkOfTheReadBuffersSizeAndOneByteMore",
     [] {
       return testkit::BuildTableArchive(std::vector<Bytes>{LiteralChunkOfSize(kReadBufferSize),
                                                            LiteralChunkOfSize(kReadBufferSize + 1)});
     },
     {{Problem::kChunkTooLong, 1}},
     {0}},
    {"EmptyAndHugeImages",
     [] {
       std::vector<Bytes> chunks = {testkit::HeaderOnlyChunk(0, 10), testkit::HeaderOnlyChunk(10, 0), testkit::HeaderOnlyChunk(65535, 65535)};
       chunks.push_back(testkit::CompressRecord(testkit::MakeRecord(TinyImage(5, 5, 3))));
       return testkit::BuildTableArchive(chunks);
     },
     {{Problem::kEmptyImage, 0}, {Problem::kEmptyImage, 1}, {Problem::kStripsPastRecord, 2}},
     {0, 1, 3}},
};

std::string FileName(std::string_view base, int image) {
  return testkit::ImageFileName(base, static_cast<std::size_t>(image), ".BMP");
}

// The file is a whole BMP: the length its header gives, and the length its
// width, height and depth need.
void ExpectComplete(const std::string& name, const Bytes& file) {
  ASSERT_GE(file.size(), kBmpHeaderSize) << name;
  const auto u32 = [&](std::size_t at) { return LoadU32(file.data() + at); };
  EXPECT_EQ(u32(2), file.size()) << name;
  const OutputDepth depth = file[28] == 8 ? OutputDepth::kIndexed : OutputDepth::kTrueColor;
  EXPECT_EQ(BmpFileSize(static_cast<int>(u32(18)), static_cast<int>(u32(22)), depth), std::optional(file.size())) << name;
}

class DamagedArchive : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(DamagedArchive, IsReportedWhileTheRestOfTheBatchConverts) {
  const ArchiveCase& c = GetParam();
  ScratchFolder scratch;
  const Bytes goodA = testkit::BuildTableArchive(TinyImages(2, 1));
  const Bytes goodB = testkit::BuildConcatenatedArchive(TinyImages(3, 2));
  WriteFile(scratch / "GOODA.grp", goodA);
  WriteFile(scratch / "BAD.grp", c.make());
  WriteFile(scratch / "GOODB.grp", goodB);
  std::filesystem::create_directory(scratch / "out");

  const ToolRun run = RunGrpconv({"-q", "-j", "2", "-o", scratch / "out", scratch / "GOODA.grp", scratch / "BAD.grp",
                                  scratch / "GOODB.grp"});

  bool anyFailure = false;
  for (const Expected& e : c.problems) {
    anyFailure = anyFailure || IsFailure(e.problem);
    bool named = false;
    for (const std::string& line : LinesWith(run.err, Describe(e.problem))) {
      const bool rightImage = e.image < 0 || line.find("image " + std::to_string(e.image)) != std::string::npos;
      named = named || (line.find("BAD.grp") != std::string::npos && rightImage);
    }
    EXPECT_TRUE(named) << "no line for \"" << Describe(e.problem) << "\" of image " << e.image << " in:\n" << run.err;
  }
  EXPECT_EQ(run.exitCode, anyFailure ? 1 : 0) << run.err;
  EXPECT_TRUE(LinesWith(run.err, "GOOD").empty()) << run.err;

  const FileMap files = FilesIn(scratch / "out");
  ExpectSameFiles(files, ExpectedFiles(goodA, "GOODA"), "GOODA");
  ExpectSameFiles(files, ExpectedFiles(goodB, "GOODB"), "GOODB");
  for (int image : c.written) {
    const auto found = files.find(FileName("BAD", image));
    ASSERT_NE(found, files.end()) << FileName("BAD", image) << " is missing";
    ExpectComplete(found->first, found->second);
  }
  for (const auto& [name, bytes] : c.exact) {
    const auto found = files.find(name);
    ASSERT_NE(found, files.end()) << name << " is missing";
    EXPECT_EQ(found->second, bytes) << name << " differs from the bytes made by hand";
  }
  std::size_t bad = 0;
  for (const auto& [name, bytes] : files) bad += name.starts_with("BAD") ? 1 : 0;
  EXPECT_EQ(bad, c.written.size());
  EXPECT_TRUE(HiddenNames(scratch / "out").empty());
}

// What a run said about each image (-1: the whole archive), as sorted
// (image, text) pairs.
using Reasons = std::vector<std::pair<int, std::string>>;

// Lines "grpconv: [warning: ]PATH: [image K: ]TEXT" about `path`.
void AddProblemLines(const std::string& err, const std::string& path, Reasons& reasons) {
  for (std::string line : LinesWith(err, path + ": ")) {
    line = line.substr(line.find(path + ": ") + path.size() + 2);
    int image = -1;
    if (line.starts_with("image ")) {
      std::size_t used = 0;
      image = std::stoi(line.substr(6), &used);
      line = line.substr(6 + used + 2);
    }
    reasons.emplace_back(image, line);
  }
}

// The notes column of grpconv info's image rows: the columns are apart by
// two spaces or more, the notes by " | ".
void AddInfoNotes(const std::string& out, Reasons& reasons) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t gap = line.find("  ", at);
      if (gap != at) fields.push_back(line.substr(at, gap == std::string::npos ? std::string::npos : gap - at));
      if (gap == std::string::npos) break;
      at = line.find_first_not_of(' ', gap);
      if (at == std::string::npos) break;
    }
    if (fields.size() < 7 || fields[0].find_first_not_of("0123456789") != std::string::npos) continue;
    const int image = std::stoi(fields[0]);
    for (std::size_t at = 0; at <= fields[6].size();) {
      const std::size_t end = std::min(fields[6].find(" | ", at), fields[6].size());
      reasons.emplace_back(image, fields[6].substr(at, end - at));
      at = end + 3;
    }
  }
}

// grpconv info names the same problems, image by image, as the conversion
// reports for every damaged archive.
TEST_P(DamagedArchive, InfoGivesTheConversionsReasons) {
  ScratchFolder scratch;
  const std::string bad = scratch / "BAD.grp";
  WriteFile(bad, GetParam().make());
  const ToolRun converted = RunGrpconv({"-q", "-n", bad});
  const ToolRun described = RunGrpconv({"info", bad});

  Reasons fromConversion;
  AddProblemLines(converted.err, bad, fromConversion);
  Reasons fromInfo;
  AddProblemLines(described.err, bad, fromInfo);
  AddInfoNotes(described.out, fromInfo);
  std::sort(fromConversion.begin(), fromConversion.end());
  std::sort(fromInfo.begin(), fromInfo.end());
  EXPECT_FALSE(fromConversion.empty()) << converted.err;
  EXPECT_EQ(fromInfo, fromConversion) << "conversion:\n" << converted.err << "info:\n" << described.out << described.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedArchive, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace pallimor::faults
