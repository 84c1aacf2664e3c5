// grpconv --format png and --tree from the outside: the PNG files of both
// layouts and both paths as independent readers see them, the bundled
// sample with transparency, folders kept below the output folder with one
// job and many, and links planted in the output tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "output_test_support.h"
#include "samples.h"
#include "support/archive_builder.h"
#include "support/composite.h"
#include "support/files.h"
#include "support/pattern_image.h"
#include "support/system.h"
#include "support/tool_run.h"

namespace pallimor {
namespace {

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::PngDecoderCheck;
using testkit::PngExpectation;
using testkit::ReadFile;
using testkit::RunGrpconv;
using testkit::ScratchFolder;
using testkit::TestImage;

// Every file below `folder`, as paths relative to it, sorted.
std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) names.push_back(testkit::Utf8(fs::relative(entry.path(), folder).generic_u8string()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool HasPartialAlpha(const TestImage& image) {
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    const std::uint8_t a = image.palette[4 * e + 3];
    if (a >= 1 && a <= 126) return true;
  }
  return false;
}

// What a viewer must see of an indexed file: alpha a of 0 to 127 (above
// 127 counts as 127) as the nearest opacity of 0 to 255, when some colour
// is partly transparent; opaque otherwise.
PngExpectation Indexed(const TestImage& image) {
  if (!HasPartialAlpha(image)) return testkit::IndexedPng(image, std::nullopt);
  Bytes opacities;
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    const double a = std::min<int>(image.palette[4 * e + 3], 127);
    opacities.push_back(static_cast<std::uint8_t>(std::lround(a * 255.0 / 127.0)));
  }
  return testkit::IndexedPng(image, opacities);
}

class GrpconvPngTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(out_); }

  void ExpectReadersAgree() {
    std::string skipped;
    EXPECT_TRUE(readers_.ReadersAgree(skipped));
    if (!skipped.empty()) GTEST_SKIP() << skipped;
  }

  ScratchFolder in_;
  ScratchFolder scratch_;
  std::string out_ = scratch_ / "out";
  PngDecoderCheck readers_;
};

// Widths that are and are not a multiple of 4, the smallest image and the
// widest the record holds, palettes with and without partly transparent
// colours, both layouts; without -b and with it.
TEST_F(GrpconvPngTest, BothLayoutsAndBothPathsAsReadersSeeThem) {
  const std::vector<TestImage> images = testkit::RandomImages(
      11, {{1, 1}, {3, 2}, {4, 4}, {37, 11}, {640, 480}, {65'535, 3}}, testkit::Transparency::kEvenImages);
  const std::string table = in_.AddFile("table.grp", testkit::BuildTableArchive(images));
  const std::string chained = in_.AddFile("chain.grp", testkit::BuildConcatenatedArchive(images));

  const testkit::ToolRun run = RunGrpconv({"-q", "--format", "png", "-o", out_ + "/plain", table, chained});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const testkit::ToolRun mixed =
      RunGrpconv({"-q", "-f", "png", "--png-level", "9", "-b", "2040FF", "-o", out_ + "/mixed", table, chained});
  ASSERT_EQ(mixed.exitCode, 0) << mixed.err;

  for (const std::string base : {"TABLE", "CHAIN"}) {
    for (std::size_t k = 0; k < images.size(); ++k) {
      const TestImage& image = images[k];
      const std::string name = "/" + testkit::ImageFileName(base, k, ".PNG");
      readers_.Expect(out_ + "/plain" + name, Indexed(image));
      readers_.Expect(out_ + "/mixed" + name, HasPartialAlpha(image)
                                                  ? testkit::RgbPng(testkit::CompositedBgr(image, 0x20, 0x40, 0xFF), image.width,
                                                                    image.height)
                                                  : Indexed(image));
    }
  }
  EXPECT_EQ(Tree(out_).size(), 4 * images.size()) << "nothing but the PNG files";
  ExpectReadersAgree();
}

// The bundled sample with transparency: every pixel shows its colour's
// opacity in PIL (and the other readers).
TEST_F(GrpconvPngTest, GlassSampleOpensWithItsTransparency) {
  const testkit::ToolRun run = RunGrpconv({"-q", "--format", "png", "-o", out_, PALLIMOR_SAMPLES "/GLASS.GRP"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  bool someTransparent = false;
  for (const samples::SampleArchive& sample : samples::MakeSamples()) {
    if (sample.fileName != "GLASS.GRP") continue;
    for (std::size_t k = 0; k < sample.images.size(); ++k) {
      someTransparent = someTransparent || HasPartialAlpha(sample.images[k]);
      readers_.Expect(out_ + "/" + testkit::ImageFileName("GLASS", k, ".PNG"), Indexed(sample.images[k]));
    }
  }
  EXPECT_TRUE(someTransparent) << "the sample is meant to show transparency";
  ExpectReadersAgree();
}

class GrpconvTreeTest : public GrpconvPngTest {
 protected:
  // games/a/FACE01.GRP and games/b/face01.grp (one base name), a deeper
  // archive, and one named directly.
  void MakeGames() {
    std::mt19937 rng(7);
    a_ = {testkit::RandomImage(rng, 30, 5, true), testkit::RandomImage(rng, 31, 6)};
    b_ = {testkit::RandomImage(rng, 40, 7)};
    deep_ = {testkit::RandomImage(rng, 9, 9, true)};
    in_.AddFile("games/a/FACE01.GRP", testkit::BuildTableArchive(a_));
    in_.AddFile("games/b/face01.grp", testkit::BuildConcatenatedArchive(b_));
    in_.AddFile("games/a/deep/x.grp", testkit::BuildTableArchive(deep_));
    direct_ = in_.AddFile("direct.grp", testkit::BuildTableArchive(b_));
  }

  std::vector<TestImage> a_, b_, deep_;
  std::string direct_;
};

// No collision and no warning; the folders are made; a file argument goes
// to the output folder itself; one job and eight write the same files.
TEST_F(GrpconvTreeTest, ArchivesKeepTheirFoldersWithOneJobAndWithMany) {
  MakeGames();
  for (const std::string format : {"bmp", "png"}) {
    const std::string ext = format == "png" ? ".PNG" : ".BMP";
    const std::string one = scratch_ / (format + "-one");
    const std::string eight = scratch_ / (format + "-eight");
    const testkit::ToolRun runOne =
        RunGrpconv({"-q", "--tree", "-f", format, "-j", "1", "-o", one, in_ / "games", direct_});
    const testkit::ToolRun runEight =
        RunGrpconv({"-q", "--tree", "-f", format, "-j", "8", "-o", eight, in_ / "games/", direct_});
    EXPECT_EQ(runOne.exitCode, 0) << runOne.err;
    EXPECT_EQ(runOne.err, "");
    EXPECT_EQ(runEight.exitCode, 0) << runEight.err;
    EXPECT_EQ(runEight.err, "");
    const std::vector<std::string> expected = {"DIRECT00" + ext, "a/FACE0100" + ext, "a/FACE0101" + ext,
                                               "a/deep/X00" + ext, "b/FACE0100" + ext};
    EXPECT_EQ(Tree(one), expected);
    ASSERT_EQ(Tree(eight), expected);
    for (const std::string& name : expected) {
      EXPECT_EQ(ReadFile(one + "/" + name), ReadFile(eight + "/" + name)) << name;
    }
    if (format == "png") {
      readers_.Expect(one + "/a/FACE0100.PNG", Indexed(a_[0]));
      readers_.Expect(one + "/a/FACE0101.PNG", Indexed(a_[1]));
      readers_.Expect(one + "/b/FACE0100.PNG", Indexed(b_[0]));
      readers_.Expect(one + "/a/deep/X00.PNG", Indexed(deep_[0]));
      readers_.Expect(one + "/DIRECT00.PNG", Indexed(b_[0]));
    }
  }
  ExpectReadersAgree();
}

// Archives of one base name in one folder still replace each other's files,
// and the warning names the folder; -j groups them by their output names.
TEST_F(GrpconvTreeTest, SameNameInOneFolderStillWarnsWithItsFolder) {
  if (testkit::kOnWindows) GTEST_SKIP() << "names that differ only in letter case: Windows keeps one of them";
  MakeGames();
  in_.AddFile("games/b/FACE01.GRP", testkit::BuildTableArchive(a_));
  const testkit::ToolRun run = RunGrpconv({"-q", "--tree", "-f", "png", "-j", "8", "-o", out_, in_ / "games"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "grpconv: warning: " + (in_ / "games/b/face01.grp") + " replaces the files of " +
                         (in_ / "games/b/FACE01.GRP") + " (both write b/FACE01nn.PNG)\n" +
                         "grpconv: warning: b/FACE0101.PNG stays from " + (in_ / "games/b/FACE01.GRP") + ": " +
                         (in_ / "games/b/face01.grp") + " replaces only 1 of its 2 file(s)\n");
  readers_.Expect(out_ + "/b/FACE0100.PNG", Indexed(b_[0]));  // the later archive's
  readers_.Expect(out_ + "/b/FACE0101.PNG", Indexed(a_[1]));  // kept from the earlier one
  ExpectReadersAgree();
}

TEST_F(GrpconvTreeTest, DryRunNamesTheFolders) {
  MakeGames();
  const testkit::ToolRun run = RunGrpconv({"--tree", "-n", "-f", "png", "-o", out_, in_ / "games"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string below = (in_ / "a/deep/").substr(in_.path().size() + 1);  // with the system's separators
  EXPECT_NE(run.out.find((in_ / "games/a/deep/x.grp") + ": 1 image(s) as " + below + "Xnn.PNG\n"), std::string::npos)
      << run.out;
  EXPECT_TRUE(Tree(out_).empty());
}

// A link planted where a folder of the tree belongs is refused, whether it
// points to a folder or nowhere, at the first level or deeper; a link at a
// file's name is replaced. Nothing outside the output folder changes.
TEST_F(GrpconvTreeTest, PlantedLinksAreRefusedOrReplacedNeverWrittenThrough) {
  PALLIMOR_POSIX_ONLY("symbolic links that any user may make");
  MakeGames();
  in_.AddFile("games/c/d/y.grp", testkit::BuildTableArchive(b_));
  ScratchFolder outside;
  testkit::WriteFile(outside / "victim", "keep");
  fs::create_directories(out_ + "/b");
  fs::create_directories(out_ + "/c");
  ASSERT_TRUE(testkit::MakeSymlink(outside.path(), out_ + "/a"));
  ASSERT_TRUE(testkit::MakeSymlink(outside / "gone", out_ + "/c/d"));
  ASSERT_TRUE(testkit::MakeSymlink(outside / "victim", out_ + "/b/FACE0100.BMP"));

  const testkit::ToolRun run = RunGrpconv({"-q", "--tree", "-j", "4", "-o", out_, in_ / "games"});
  EXPECT_EQ(run.exitCode, 1);
  for (const std::string archive : {"games/a/FACE01.GRP", "games/a/deep/x.grp", "games/c/d/y.grp"}) {
    EXPECT_NE(run.err.find(in_ / archive + ": cannot make the output folder "), std::string::npos) << run.err;
  }
  EXPECT_NE(run.err.find("symbolic link"), std::string::npos) << run.err;

  EXPECT_EQ(Tree(outside.path()), (std::vector<std::string>{"victim"}));
  EXPECT_EQ(ReadFile(outside / "victim"), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(testkit::IsRealFile(out_ + "/b/FACE0100.BMP")) << "the link at the file's name is replaced by the file";
  EXPECT_EQ(ReadFile(out_ + "/b/FACE0100.BMP").at(0), 'B');
}

}  // namespace
}  // namespace pallimor
