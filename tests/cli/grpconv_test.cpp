// The real grpconv binary from the outside: folders, broken archives, the
// files written with one job and with many, base names written twice, dry
// runs, info, the progress bar and interruption.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/format.h"
#include "output_test_support.h"
#include "samples.h"
#include "platform/file_system.h"
#include "platform/system_error.h"
#include "support/archive_builder.h"
#include "support/composite.h"
#include "support/files.h"
#include "support/pattern_image.h"
#include "support/plain_archive.h"
#include "support/system.h"
#include "support/tool_run.h"

namespace pallimor {
namespace {

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::DecoderCheck;
using testkit::ReadFile;
using testkit::RunGrpconv;
using testkit::ScratchFolder;
using testkit::TestImage;

std::vector<TestImage> Images(unsigned seed, const std::vector<std::pair<int, int>>& sizes, bool partialAlpha = false) {
  return testkit::RandomImages(seed, sizes, partialAlpha ? testkit::Transparency::kAll : testkit::Transparency::kNone);
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(testkit::FsPath(folder))) {
    names.push_back(testkit::Utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class GrpconvTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(out_); }

  void ExpectImages(const std::string& base, const std::vector<TestImage>& images, std::size_t first = 0) {
    for (std::size_t k = first; k < images.size(); ++k) {
      decoders_.Expect(out_ + "/" + testkit::ImageFileName(base, k, ".BMP"), testkit::IndexedRgb(images[k]), images[k].width,
                       images[k].height);
    }
  }

  ScratchFolder in_;
  ScratchFolder scratch_;
  std::string out_ = scratch_ / "out";
  DecoderCheck decoders_;
};

// Without -o the files go to the current folder. Folders whose names begin
// with a full stop and files not named *.GRP are left alone.
TEST_F(GrpconvTest, ConvertsEveryArchiveOfAFolderTree) {
  const auto a = Images(1, {{200, 30}, {40, 41}});
  const auto b = Images(2, {{700, 20}});
  const auto d = Images(3, {{128, 16}});
  in_.AddFile("a.grp", testkit::BuildTableArchive(a));
  in_.AddFile("sub/B.GRP", testkit::BuildConcatenatedArchive(b));
  in_.AddFile("sub/deeper/d.Grp", testkit::BuildTableArchive(d));
  in_.AddFile(".hidden/c.grp", testkit::BuildTableArchive(d));
  in_.AddFile("sub/notes.txt", Bytes(100, 1));
  in_.AddFile("sub/e.grp.bak", testkit::BuildTableArchive(d));

  const testkit::ToolRun run = RunGrpconv({"-q", in_.path()}, {.workingFolder = out_});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Names(out_), (std::vector<std::string>{"A00.BMP", "A01.BMP", "B00.BMP", "D00.BMP"}));
  ExpectImages("A", a);
  ExpectImages("B", b);
  ExpectImages("D", d);
  EXPECT_DECODERS_AGREE(decoders_);
}

// One line per problem, naming the file; the good archives still convert.
TEST_F(GrpconvTest, BrokenArchivesAreReportedAndTheOthersConvert) {
  const auto good = Images(4, {{64, 8}});
  std::vector<TestImage> mixed = Images(5, {{30, 3}, {30, 3}, {30, 3}});
  mixed[1].width = 0;  // a warning, and a file without pixels
  mixed[1].pixels.clear();
  const std::string first = in_.AddFile("first.grp", testkit::BuildTableArchive(good));
  const std::string bad = in_.AddFile("bad.grp", Bytes(64, 0));
  const std::string tiny = in_.AddFile("tiny.grp", Bytes(10, 7));
  const std::string emptyImage = in_.AddFile("mixed.grp", testkit::BuildTableArchive(mixed));
  const std::string missing = in_ / "missing.grp";
  const std::string last = in_.AddFile("last.grp", testkit::BuildConcatenatedArchive(good));

  const testkit::ToolRun run = RunGrpconv({"-q", "-o", out_, first, bad, tiny, emptyImage, missing, last});
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<std::string> lines = Lines(run.err);
  EXPECT_EQ(lines.size(), 4u) << run.err;
  for (const std::string& expected :
       {bad + ": not a GRP archive", tiny + ": not a GRP archive (under 64 bytes)", missing + ": cannot be read",
        "warning: " + emptyImage + ": image 1: its width or height is 0; the file holds no pixel"}) {
    EXPECT_TRUE(Contains(run.err, "grpconv: " + expected)) << expected << " in\n" << run.err;
  }
  EXPECT_EQ(Names(out_),
            (std::vector<std::string>{"FIRST00.BMP", "LAST00.BMP", "MIXED00.BMP", "MIXED01.BMP", "MIXED02.BMP"}));
}

// Width or height 0 costs nothing: the BMP file holds its header and colour
// table (1,078 bytes), and the warning does not count as a failure. A PNG
// file cannot hold such an image: that one is a failure.
TEST_F(GrpconvTest, AnImageOfWidthOrHeightZeroIsWrittenWithAWarning) {
  std::vector<TestImage> images = Images(8, {{30, 3}, {30, 3}});
  images[0].width = 0;
  images[0].pixels.clear();
  images[1].height = 0;
  images[1].pixels.clear();
  const std::string archive = in_.AddFile("empty.grp", testkit::BuildTableArchive(images));

  const testkit::ToolRun run = RunGrpconv({"-q", "-o", out_, archive});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Lines(run.err).size(), 2u) << run.err;
  EXPECT_TRUE(Contains(run.err, "grpconv: warning: " + archive + ": image 1: its width or height is 0")) << run.err;
  for (const char* name : {"EMPTY00.BMP", "EMPTY01.BMP"}) {
    const Bytes file = ReadFile(out_ + "/" + name);
    ASSERT_EQ(file.size(), 1078u) << name;
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[28], 8) << "8-bit";
  }
  EXPECT_EQ(ReadFile(out_ + "/EMPTY00.BMP")[22], 3) << "height 3, width 0";
  EXPECT_EQ(ReadFile(out_ + "/EMPTY01.BMP")[18], 30) << "width 30, height 0";

  const testkit::ToolRun png = RunGrpconv({"-q", "--format", "png", "-o", out_, archive});
  EXPECT_EQ(png.exitCode, 1);
  EXPECT_TRUE(Contains(png.err, "image skipped: a PNG file cannot have a width or height of 0")) << png.err;
}

TEST_F(GrpconvTest, FileThatCannotBeWrittenIsReportedAndTheNextIsWritten) {
  const auto images = Images(6, {{16, 16}, {16, 16}});
  const std::string archive = in_.AddFile("face01.grp", testkit::BuildTableArchive(images));
  fs::create_directory(out_ + "/FACE0100.BMP");

  const testkit::ToolRun run = RunGrpconv({"-q", "-o", out_, archive});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "grpconv: " + (scratch_ / "out/FACE0100.BMP") + ": file cannot be written: " +
                         testkit::ReasonText(platform::kIsFolder, "Is a directory") + " (image 0 of " + archive + ")\n");
  ExpectImages("FACE01", images, 1);
  EXPECT_DECODERS_AGREE(decoders_);
}

// Messages about the system carry the reason it gave.
TEST_F(GrpconvTest, UnreadableArchivesAreReportedWithTheSystemsReason) {
  const std::string missing = in_ / "missing.grp";
  const testkit::ToolRun run = RunGrpconv({"-q", "-o", out_, missing});
  EXPECT_EQ(run.exitCode, 1);
  const std::string reason = testkit::ReasonText(platform::kNoSuchFile, "No such file or directory");
  EXPECT_EQ(run.err, "grpconv: " + missing + ": cannot be read: " + reason + "\n");

  const testkit::ToolRun info = RunGrpconv({"info", missing});
  EXPECT_EQ(info.exitCode, 1);
  EXPECT_EQ(info.err, "grpconv: " + missing + ": cannot be read: " + reason + "\n");
}

// Each folder that cannot be searched is named with the system's reason;
// the rest of the search is converted.
TEST_F(GrpconvTest, AFolderThatCannotBeSearchedIsNamed) {
  PALLIMOR_POSIX_ONLY("folders closed to their owner");
  if (testkit::IsRoot()) GTEST_SKIP() << "root reads a closed folder anyway";
  const Bytes archive = testkit::BuildTableArchive(Images(7, {{8, 8}}));
  in_.AddFile("open/a.grp", archive);
  in_.AddFile("closed/b.grp", archive);
  ASSERT_TRUE(testkit::SetMode(in_ / "closed", 0));
  const testkit::ToolRun run = RunGrpconv({"-q", "-o", out_, in_.path()});
  testkit::SetMode(in_ / "closed", 0700);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "grpconv: " + (in_ / "closed") + ": cannot be searched: Permission denied\n");
  EXPECT_EQ(Names(out_), std::vector<std::string>{"A00.BMP"});
}

// Base names that collide, partly transparent palettes over a background,
// both layouts: the files are the same whatever the number of jobs.
TEST_F(GrpconvTest, OneJobAndEightJobsWriteTheSameFiles) {
  for (int i = 0; i < 12; ++i) {
    const auto images = Images(10 + static_cast<unsigned>(i), {{50 + 37 * i, 20 + i}, {128, 9}}, i % 3 == 0);
    const Bytes archive = i % 2 ? testkit::BuildConcatenatedArchive(images) : testkit::BuildTableArchive(images);
    in_.AddFile("set" + std::to_string(i % 4) + "/arc" + std::to_string(i % 5) + ".grp", archive);
  }
  const std::string one = scratch_ / "one";
  const std::string eight = scratch_ / "eight";
  fs::create_directory(one);
  fs::create_directory(eight);
  const testkit::ToolRun runOne = RunGrpconv({"-q", "-b", "20A0F0", "-j", "1", "-o", one, in_.path()});
  const testkit::ToolRun runEight = RunGrpconv({"-q", "-b", "20A0F0", "-j", "8", "-o", eight, in_.path()});
  EXPECT_EQ(runOne.exitCode, 0) << runOne.err;
  EXPECT_EQ(runEight.exitCode, 0) << runEight.err;
  EXPECT_EQ(runOne.err, runEight.err) << "the same warnings, in the same order";

  const std::vector<std::string> names = Names(one);
  EXPECT_EQ(names.size(), 10u);  // five base names of two images each
  ASSERT_EQ(Names(eight), names);
  for (const std::string& name : names) EXPECT_EQ(ReadFile(one + "/" + name), ReadFile(eight + "/" + name)) << name;
}

// As when the archives run one after the other: the later archive's files
// replace the earlier one's, and an earlier image the later archive does not
// have stays.
TEST_F(GrpconvTest, SameBaseNameTwiceWarnsAndTheLaterWins) {
  const auto earlier = Images(20, {{33, 5}, {34, 6}, {35, 7}});
  const auto later = Images(21, {{40, 8}, {41, 9}});
  const std::string x = in_.AddFile("x/face01.grp", testkit::BuildTableArchive(earlier));
  const std::string y = in_.AddFile("y/FACE01.GRP", testkit::BuildConcatenatedArchive(later));

  // The earlier archive's third file stays: the warning names it. A dry run
  // says the same.
  const std::string warnings = "grpconv: warning: " + y + " replaces the files of " + x +
                               " (both write FACE01nn.BMP)\n"
                               "grpconv: warning: FACE0102.BMP stays from " + x + ": " + y +
                               " replaces only 2 of its 3 file(s)\n";
  const testkit::ToolRun dryRun = RunGrpconv({"-q", "-n", "-o", out_, x, y});
  EXPECT_EQ(dryRun.exitCode, 0);
  EXPECT_EQ(dryRun.err, warnings);
  const testkit::ToolRun run = RunGrpconv({"-q", "-j", "8", "-o", out_, x, y});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, warnings);
  ExpectImages("FACE01", later);
  ExpectImages("FACE01", earlier, 2);
  EXPECT_DECODERS_AGREE(decoders_);
}

TEST_F(GrpconvTest, DryRunWritesNothingAndListsArchivesInSearchOrder) {
  const Bytes archive = testkit::BuildTableArchive(Images(30, {{20, 20}, {20, 20}}));
  in_.AddFile("z.grp", archive);
  in_.AddFile("a/m.grp", archive);
  in_.AddFile("a/b/k.grp", archive);
  in_.AddFile("Y.GRP", archive);

  const testkit::ToolRun run = RunGrpconv({"--dry-run", "-o", out_, in_.path()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Names(out_).empty());
  // An archive that cannot be read is a problem, never a line of results.
  const testkit::ToolRun missing = RunGrpconv({"--dry-run", in_ / "nothere.GRP"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "1 archive(s), 0 image(s) decoded, nothing written (dry run), 1 problem(s)\n");
  EXPECT_TRUE(Contains(missing.err, "nothere.GRP: cannot be read: ")) << missing.err;
  // A folder's own archives first, names in byte order, then its folders.
  const std::vector<std::string> expected = {in_ / "Y.GRP: 2 image(s) as Ynn.BMP", in_ / "z.grp: 2 image(s) as Znn.BMP",
                                             in_ / "a/m.grp: 2 image(s) as Mnn.BMP",
                                             in_ / "a/b/k.grp: 2 image(s) as Knn.BMP",
                                             "4 archive(s), 8 image(s) decoded, nothing written (dry run)"};
  EXPECT_EQ(Lines(run.out), expected);
}

TEST_F(GrpconvTest, UsageErrorExitsWithTwo) {
  const std::string archive = in_.AddFile("u.grp", plain::TableArchive({plain::LiteralStream(plain::Record(plain::SampleImage(4, 1)))}));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-j", "0", archive}, {"-j", "1025", archive}, {"-j", "-1", archive}}) {
    const testkit::ToolRun run = RunGrpconv(args);
    EXPECT_EQ(run.exitCode, 2) << testing::PrintToString(args);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
  }
  // The ends of the range are taken.
  for (const char* jobs : {"1", "1024"}) {
    const testkit::ToolRun run = RunGrpconv({"-q", "-j", jobs, "-o", out_, archive});
    EXPECT_EQ(run.exitCode, 0) << jobs << ": " << run.err;
  }
}

// -q: no summary and no progress bar; the problems are still reported.
TEST_F(GrpconvTest, QuietPrintsOnlyTheProblems) {
  const std::string good = in_.AddFile("good.grp", plain::TableArchive({plain::LiteralStream(plain::Record(plain::SampleImage(4, 1)))}));
  const std::string bad = in_.AddFile("bad.grp", Bytes(64, 0));
  const testkit::ToolRun loud = RunGrpconv({"-o", out_, good, bad});
  EXPECT_EQ(loud.exitCode, 1);
  EXPECT_EQ(loud.out, "2 archive(s), 1 BMP file(s) written to " + out_ + platform::kSeparator + ", 1 problem(s)\n");
  const testkit::ToolRun quiet = RunGrpconv({"-q", "-o", out_, good, bad});
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "grpconv: " + bad + ": not a GRP archive (no marker and no valid table)\n");
#ifndef _WIN32
  const testkit::ToolRun terminal = testkit::RunGrpconvOnTerminal({"-q", "-o", out_, good});
  EXPECT_EQ(terminal.exitCode, 0);
  EXPECT_FALSE(Contains(terminal.err, "[#")) << terminal.err;
  EXPECT_FALSE(Contains(terminal.err, "archive(s)")) << terminal.err;
#endif
}

// info reads only: neither the current folder nor the archive's gets a file.
TEST_F(GrpconvTest, InfoWritesNothing) {
  const std::string archive = in_.AddFile("i.grp", plain::TableArchive({plain::LiteralStream(plain::Record(plain::SampleImage(4, 1)))}));
  const testkit::ToolRun run = RunGrpconv({"info", archive}, {.workingFolder = out_});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out, "");
  EXPECT_TRUE(Names(out_).empty());
  EXPECT_EQ(Names(in_.path()), std::vector<std::string>{"i.grp"});
}

// The files of an archive of the plain maker, worked out by hand: the
// colour table is the palette blue first, rows go bottom up, each padded to
// four bytes with copies of the image's first bytes; composited colours are
// (a x colour + (127 - a) x background) / 127, truncated.
TEST_F(GrpconvTest, WritesTheBmpBytesWorkedOutByHand) {
  plain::Image image = plain::SampleImage(5, 2);
  image.pixels = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::string indexed = in_.AddFile("hand.grp", plain::TableArchive({plain::RunStream(plain::Record(image))}));
  ASSERT_EQ(RunGrpconv({"-q", "-b", "FF0040", "-o", out_, indexed}).exitCode, 0);
  Bytes expected = {'B', 'M', 70, 4, 0, 0, 0, 0, 0, 0, 54, 4, 0, 0, 40, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0};
  expected.resize(46, 0);
  expected.insert(expected.end(), {0, 1, 0, 0});  // 256 colours
  expected.resize(54, 0);
  const Bytes table = plain::ColourTable(image.colours);
  expected.insert(expected.end(), table.begin(), table.end());
  expected.insert(expected.end(), {5, 6, 7, 8, 9, 0, 1, 2, 0, 1, 2, 3, 4, 0, 1, 2});
  EXPECT_EQ(ReadFile(out_ + "/HAND00.BMP"), expected) << "opaque: 8-bit, the background not used";

  plain::Image glass = plain::SampleImage(4, 1);
  glass.pixels = {0, 1, 2, 3};
  glass.colours[0] = {0, 0, 0, 1};
  glass.colours[1] = {200, 100, 0, 64};
  glass.colours[2] = {1, 2, 3, 127};
  glass.colours[3] = {9, 8, 7, 0};
  const std::string composited = in_.AddFile("glass.grp", plain::TableArchive({plain::LiteralStream(plain::Record(glass))}));
  ASSERT_EQ(RunGrpconv({"-q", "-b", "FF0040", "-o", out_, composited}).exitCode, 0);
  const Bytes file = ReadFile(out_ + "/GLASS00.BMP");
  ASSERT_EQ(file.size(), 54u + 12u);
  EXPECT_EQ(file[28], 24);
  // Over red 255, green 0, blue 64, as blue, green, red: alpha 1 over 255
  // gives 252 (rounding would give 253), alpha 64 of 200 over 255 gives 227.
  EXPECT_EQ(Bytes(file.begin() + 54, file.end()), (Bytes{63, 0, 252, 31, 50, 227, 3, 2, 1, 64, 0, 255}));
}

TEST_F(GrpconvTest, InfoShowsLayoutAndEveryImage) {
  std::vector<TestImage> images = Images(40, {{300, 20}, {16, 700}}, false);
  images[1] = Images(41, {{16, 700}}, true)[0];
  const Bytes table = testkit::BuildTableArchive(images);
  const std::string tablePath = in_.AddFile("t.grp", table);
  const std::string concatenated = in_.AddFile("c.grp", testkit::BuildConcatenatedArchive(Images(42, {{8, 8}})));
  const std::string bad = in_.AddFile("bad.grp", Bytes(64, 0));

  const testkit::ToolRun run = RunGrpconv({"info", tablePath, concatenated, bad});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "grpconv: " + bad + ": not a GRP archive (no marker and no valid table)\n");
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 7u) << run.out;
  EXPECT_EQ(lines[0], tablePath + ": table layout, 2 image(s)");
  // Chunk 0 starts behind the 20-byte table; chunk 1 behind chunk 0.
  const std::size_t second = LoadU24(table.data() + 12);
  char row[128];
  std::snprintf(row, sizeof row, "      0     300      20  0x000014  %9zu  no", second - 20);
  EXPECT_EQ(lines[2], row);
  std::snprintf(row, sizeof row, "      1      16     700  0x%06zx  %9zu  yes", second, table.size() - second);
  EXPECT_EQ(lines[3], row);
  EXPECT_EQ(lines[4], concatenated + ": concatenated layout, 1 image(s)");
}

// The JSON document holds the facts of the table, line for line: the same
// archives, layouts, images and problems.
TEST_F(GrpconvTest, InfoJsonHoldsTheFactsOfTheTable) {
  std::vector<TestImage> images = Images(43, {{30, 20}, {16, 70}, {9, 9}}, true);
  images[1].width = 0;  // a warning in its row
  images[1].pixels.clear();
  const Bytes table = testkit::BuildTableArchive(images);
  const std::string tablePath = in_.AddFile("t.grp", table);
  const std::string concatenated = in_.AddFile("c.grp", testkit::BuildConcatenatedArchive(Images(44, {{8, 8}})));
  const std::string bad = in_.AddFile("bad.grp", Bytes(64, 0));

  const testkit::ToolRun text = RunGrpconv({"info", tablePath, concatenated, bad});
  const testkit::ToolRun json = RunGrpconv({"info", "--json", tablePath, concatenated, bad});
  EXPECT_EQ(json.exitCode, text.exitCode);
  EXPECT_EQ(json.err, text.err);
  const nlohmann::json document = nlohmann::json::parse(json.out);
  const nlohmann::json& archives = document.at("archives");
  ASSERT_EQ(archives.size(), 3u) << json.out;

  // The table again, from the document.
  std::vector<std::string> rebuilt;
  for (const nlohmann::json& archive : archives) {
    if (archive.contains("problem")) continue;  // on the error stream in the table's form
    rebuilt.push_back(archive.at("path").get<std::string>() + ": " + archive.at("layout").get<std::string>() +
                      " layout, " + std::to_string(archive.at("images").size()) + " image(s)");
    rebuilt.push_back("  image   width  height    offset     length  partial alpha");
    for (const nlohmann::json& image : archive.at("images")) {
      char row[128];
      std::snprintf(row, sizeof row, "  %5d  %6d  %6d  0x%06llx  %9lld  %-13s", image.at("number").get<int>(),
                    image.at("width").get<int>(), image.at("height").get<int>(),
                    image.at("offset").get<unsigned long long>(), image.at("length").get<long long>(),
                    image.at("partialAlpha").get<bool>() ? "yes" : "no");
      std::string line = row;
      std::string notes;
      for (const nlohmann::json& problem : image.at("problems")) {
        notes += (notes.empty() ? "" : " | ") + problem.get<std::string>();
      }
      line += "  " + notes;
      while (line.back() == ' ') line.pop_back();
      rebuilt.push_back(line);
    }
  }
  EXPECT_EQ(rebuilt, Lines(text.out));
  EXPECT_FALSE(archives[0].at("images")[1].at("problems").empty()) << json.out;
  EXPECT_EQ(archives[2].at("path"), bad);
  EXPECT_EQ(archives[2].at("problem"), "not a GRP archive (no marker and no valid table)");
}

// A terminal, signals, killed runs, sparse files and closed pipes as POSIX
// has them (interrupts_windows_test.cpp stops grpconv.exe with Ctrl-C).
#ifndef _WIN32
TEST_F(GrpconvTest, ProgressBarOnlyOnATerminal) {
  const std::string archive = in_.AddFile("p.grp", testkit::BuildTableArchive(Images(50, {{64, 64}, {64, 64}})));
  const testkit::ToolRun terminal = testkit::RunGrpconvOnTerminal({"-o", out_, archive});
  EXPECT_EQ(terminal.exitCode, 0);
  EXPECT_TRUE(Contains(terminal.err, "[##############################] 2/2 images, 1/1 archives")) << terminal.err;

  const testkit::ToolRun pipe = RunGrpconv({"-o", out_, archive});
  EXPECT_EQ(pipe.exitCode, 0);
  EXPECT_EQ(pipe.err, "") << "no bar on a pipe";
  EXPECT_EQ(pipe.out, "1 archive(s), 2 BMP file(s) written to " + out_ + "/\n");
}

// A batch of 320 full-size images, long enough to be interrupted.
class GrpconvSignalTest : public GrpconvTest {
 protected:
  void SetUp() override {
    GrpconvTest::SetUp();
    const Bytes chunk = testkit::CompressRecord(testkit::MakeRecord(Images(60, {{640, 480}})[0]));
    const Bytes archive = testkit::BuildTableArchive(std::vector<Bytes>(8, chunk));
    for (int i = 0; i < 40; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "i%d.grp", i);  // "i" + std::to_string(i) trips GCC 12's -Wrestrict
      in_.AddFile(name, archive);
    }
  }

  // Waits for a finished file: a hidden temporary being written does not
  // count, and an interrupt then would rightly leave nothing behind. False
  // when none came by the deadline.
  bool WaitForAFinishedFile() {
    // Generous: two busy cores under a sanitizer may be slow to start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto finished = [&] {
      const std::vector<std::string> names = Names(out_);
      return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.front() != '.'; });
    };
    while (!finished() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return finished();
  }

  // Every file present is complete, and no temporary file is left.
  std::size_t ExpectOnlyCompleteFiles() {
    const std::vector<std::string> names = Names(out_);
    const std::size_t fileSize = 1078 + 640 * 480;
    for (const std::string& name : names) {
      EXPECT_EQ(name.front(), 'I') << "a temporary file is left: " << name;
      EXPECT_EQ(fs::file_size(out_ + "/" + name), fileSize) << name;
    }
    return names.size();
  }
};

struct StopSignals {
  const char* name;
  std::vector<int> signals;  // sent one right after the other
  friend void PrintTo(const StopSignals& value, std::ostream* out) { *out << value.name; }
};

class StopSignalTest : public GrpconvSignalTest, public ::testing::WithParamInterface<StopSignals> {};

// Whenever the signals come, alone or two at once (the second cuts the
// wait for the jobs short), the run ends with 128 + the first one's number
// and leaves only complete files.
TEST_P(StopSignalTest, EndsTheRunLeavingOnlyCompleteFiles) {
  const pid_t child = testkit::StartGrpconv({"-q", "-j", "8", "-o", out_, in_.path()});
  ASSERT_GT(child, 0);
  EXPECT_TRUE(WaitForAFinishedFile()) << "no file written in 60 s";
  for (const int signal : GetParam().signals) kill(child, signal);
  // Two signals pending at once are taken lowest number first: either may
  // count as the first.
  const int exitCode = testkit::WaitFor(child);
  const std::vector<int>& sent = GetParam().signals;
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](int signal) { return exitCode == 128 + signal; }))
      << exitCode;

  // The exit status shows the signal was taken; how many files were done
  // by then depends on the machine's speed.
  EXPECT_GT(ExpectOnlyCompleteFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest,
                         ::testing::Values(StopSignals{"SIGINT", {SIGINT}}, StopSignals{"SIGTERM", {SIGTERM}},
                                           StopSignals{"SIGHUP", {SIGHUP}}, StopSignals{"SIGQUIT", {SIGQUIT}},
                                           StopSignals{"SIGINTThenSIGTERM", {SIGINT, SIGTERM}},
                                           StopSignals{"SIGTERMThenSIGINT", {SIGTERM, SIGINT}},
                                           StopSignals{"SIGHUPThenSIGQUIT", {SIGHUP, SIGQUIT}}),
                         [](const auto& param) { return std::string(param.param.name); });

// A signal sent before grpconv could watch for it (here blocked by the
// parent and sent at once) is taken when the watcher starts, not lost.
TEST_F(GrpconvSignalTest, ASignalBeforeTheWatcherStartsIsNotLost) {
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  const pid_t child = testkit::StartGrpconv({"-q", "-j", "8", "-o", out_, in_.path()}, {.blocked = &blocked});
  ASSERT_GT(child, 0);
  kill(child, SIGTERM);
  EXPECT_EQ(testkit::WaitFor(child), 128 + SIGTERM);
  EXPECT_LT(ExpectOnlyCompleteFiles(), 320u);
}

// SIGKILL leaves the temporaries being written; the next run into the
// folder removes them, and every file present is complete.
TEST_F(GrpconvSignalTest, TheRunAfterAKillLeavesNoTemporary) {
  const pid_t child = testkit::StartGrpconv({"-q", "-j", "8", "-o", out_, in_.path()});
  ASSERT_GT(child, 0);
  EXPECT_TRUE(WaitForAFinishedFile()) << "no file written in 60 s";
  kill(child, SIGKILL);
  EXPECT_EQ(testkit::WaitFor(child), 128 + SIGKILL);

  const std::string next = scratch_.AddFile("next/i0.grp", ReadFile(in_ / "i0.grp"));
  const testkit::ToolRun run = RunGrpconv({"-q", "-o", out_, next});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_GE(ExpectOnlyCompleteFiles(), 8u);
}

// The exit status once the child ends, or -1 when it is still running at
// the deadline (it is then killed).
int WaitAtMost(pid_t child, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      testkit::WaitFor(child);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The marker scan of a 1 TiB sparse archive (of zeros behind its marker)
// would run for many minutes; SIGINT during it ends the run at once.
TEST_F(GrpconvTest, SignalDuringTheScanOfAHugeArchiveEndsTheRunPromptly) {
  const std::string huge = in_ / "huge.grp";
  Bytes head(64, 0);
  std::memcpy(head.data() + 1, "TM++", 4);
  testkit::WriteFile(huge, head);
  if (truncate(huge.c_str(), std::int64_t{1} << 40) != 0) GTEST_SKIP() << "no sparse file of 1 TiB here";

  if (testkit::BytesReadBy(getpid()) < 0) GTEST_SKIP() << "/proc/PID/io does not say here how far a scan has come";

  const pid_t child = testkit::StartGrpconv({"-q", "-o", out_, huge});
  ASSERT_GT(child, 0);
  // Well into the scan: 64 MiB of the archive read (its zeros go by at
  // hundreds of MB a second).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::int64_t read = 0;
  while ((read = testkit::BytesReadBy(child)) >= 0 && read < (64 << 20) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GE(read, 64 << 20) << "the scan did not get under way in 60 s";
  kill(child, SIGINT);
  // Generous: the point is that it ends (the scan would take many minutes),
  // not how fast.
  EXPECT_EQ(WaitAtMost(child, std::chrono::seconds(30)), 128 + SIGINT);
  EXPECT_TRUE(Names(out_).empty());
}

// grpconv ... | head -1: its output and error streams closed under it. The
// run still writes every file and exits with its own status.
TEST_F(GrpconvTest, ClosedOutputStreamsNeitherStopTheRunNorChangeItsStatus) {
  const auto images = Images(70, {{64, 32}, {65, 33}});
  const std::string good = in_.AddFile("good.grp", testkit::BuildTableArchive(images));
  const std::string bad = in_.AddFile("bad.grp", Bytes(64, 0));
  for (const bool withProblem : {false, true}) {
    SCOPED_TRACE(withProblem ? "with a problem to report" : "only the summary to print");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);  // nobody reads: every write gets EPIPE (and SIGPIPE)
    std::vector<std::string> args = {"-o", out_, good};
    if (withProblem) args.push_back(bad);
    const pid_t child = testkit::StartGrpconv(args, {.out = ends[1], .err = ends[1]});
    close(ends[1]);
    ASSERT_GT(child, 0);
    EXPECT_EQ(testkit::WaitFor(child), withProblem ? 1 : 0);
    EXPECT_EQ(Names(out_), (std::vector<std::string>{"GOOD00.BMP", "GOOD01.BMP"}));
    if (!withProblem) {
      ExpectImages("GOOD", images);
      EXPECT_DECODERS_AGREE(decoders_);
    }
    fs::remove_all(out_);
    fs::create_directory(out_);
  }
}
#endif  // _WIN32

// The bundled samples convert to exactly the images that were drawn.
TEST_F(GrpconvTest, SamplesConvertToTheDrawnImages) {
  const testkit::ToolRun run = RunGrpconv({"-q", "-o", out_, PALLIMOR_SAMPLES});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::size_t files = 0;
  for (const samples::SampleArchive& sample : samples::MakeSamples()) {
    ExpectImages(sample.fileName.substr(0, sample.fileName.find('.')), sample.images);
    files += sample.images.size();
  }
  EXPECT_EQ(Names(out_).size(), files);
  EXPECT_DECODERS_AGREE(decoders_);

  const testkit::ToolRun composited = RunGrpconv({"-q", "-b", "0000FF", "-o", out_, PALLIMOR_SAMPLES "/GLASS.GRP"});
  EXPECT_EQ(composited.exitCode, 0);
  EXPECT_EQ(ReadFile(out_ + "/GLASS00.BMP").at(28), 24) << "partly transparent: composited";
  EXPECT_EQ(ReadFile(out_ + "/GLASS01.BMP").at(28), 8) << "opaque: indexed";
  DecoderCheck composites;  // the files were written again
  for (const samples::SampleArchive& sample : samples::MakeSamples()) {
    if (sample.fileName != "GLASS.GRP") continue;
    const TestImage& glass = sample.images.at(0);
    const TestImage& opaque = sample.images.at(1);
    composites.Expect(out_ + "/GLASS00.BMP",
                      testkit::TrueColorRgb(testkit::CompositedBgr(glass, 0, 0, 0xFF), glass.width, glass.height),
                      glass.width, glass.height);
    composites.Expect(out_ + "/GLASS01.BMP", testkit::IndexedRgb(opaque), opaque.width, opaque.height);
  }
  EXPECT_DECODERS_AGREE(composites);
}

}  // namespace
}  // namespace pallimor
