// grpconv unpack and pack never replace work without being told to: an
// existing archive, a folder that holds files, a second archive of one base
// name; an archive is written only as a regular file, outside the folder it
// is packed from, beside the folder by its real name, into a folder made
// when missing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "samples.h"
#include "support/archive_builder.h"
#include "support/files.h"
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
using testkit::ToolRun;

bool Has(const ToolRun& run, const std::string& text) { return run.err.find(text) != std::string::npos; }

class PackReplaceTest : public ::testing::Test {
 protected:
  // SCENE.GRP in the scratch folder, unpacked beside it into SCENE/.
  void SetUp() override {
    archive_ = ReadFile(PALLIMOR_SAMPLES "/SCENE.GRP");
    ASSERT_FALSE(archive_.empty());
    testkit::WriteFile(scratch_ / "SCENE.GRP", archive_);
    const ToolRun run = RunGrpconv({"unpack", "-o", scratch_.path(), scratch_ / "SCENE.GRP"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  ScratchFolder scratch_;
  Bytes archive_;
};

TEST_F(PackReplaceTest, PackReplacesAnArchiveOnlyWithForce) {
  // The README's round trip: pack SCENE beside itself, where SCENE.GRP is
  // (here another archive's bytes, to be told apart).
  const Bytes other = ReadFile(PALLIMOR_SAMPLES "/GLASS.GRP");
  testkit::WriteFile(scratch_ / "SCENE.GRP", other);
  ToolRun run = RunGrpconv({"pack", scratch_ / "SCENE"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run, scratch_ / "SCENE.GRP: already exists (--force replaces it); no archive written")) << run.err;
  EXPECT_TRUE(ReadFile(scratch_ / "SCENE.GRP") == other);

  run = RunGrpconv({"pack", "--force", scratch_ / "SCENE"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find(scratch_ / "SCENE.GRP: 3 image(s), "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" bytes, replaced"), std::string::npos) << run.out;
  EXPECT_TRUE(ReadFile(scratch_ / "SCENE.GRP") == archive_);
}

TEST_F(PackReplaceTest, UnpackWritesOverAFolderOnlyWithForce) {
  const Bytes edited = ReadFile(scratch_ / "SCENE/SCENE02.PNG");
  testkit::WriteFile(scratch_ / "SCENE/SCENE00.PNG", edited);
  ToolRun run = RunGrpconv({"unpack", "-o", scratch_.path(), scratch_ / "SCENE.GRP"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run, "SCENE.GRP: not unpacked: " + scratch_ / "SCENE/: holds SCENE00.PNG and 3 other name(s), which "
                           "this unpack did not make (--force writes over it)"))
      << run.err;
  EXPECT_TRUE(ReadFile(scratch_ / "SCENE/SCENE00.PNG") == edited);

  run = RunGrpconv({"unpack", "--force", "-o", scratch_.path(), scratch_ / "SCENE.GRP"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("3 image(s) unpacked to " + scratch_ / "SCENE/, replacing what it held"), std::string::npos)
      << run.out;
  EXPECT_FALSE(ReadFile(scratch_ / "SCENE/SCENE00.PNG") == edited);
}

TEST_F(PackReplaceTest, SecondArchiveOfOneBaseNameIsNotUnpacked) {
  // a/X.GRP and b/X.GRP into one folder: b is refused, naming both, and the
  // folder holds a's images and manifest alone.
  scratch_.AddFolder("a");
  scratch_.AddFolder("b");
  testkit::WriteFile(scratch_ / "a/X.GRP", archive_);
  testkit::WriteFile(scratch_ / "b/X.GRP", ReadFile(PALLIMOR_SAMPLES "/GLASS.GRP"));
  const ToolRun run = RunGrpconv({"unpack", "-o", scratch_ / "out", scratch_ / "a/X.GRP", scratch_ / "b/X.GRP"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run, scratch_ / "b/X.GRP: not unpacked: " + scratch_ / "a/X.GRP was unpacked into " +
                           scratch_ / "out/X/ already, and has the same base name"))
      << run.err;
  const ToolRun packed = RunGrpconv({"pack", "-o", scratch_ / "x.GRP", scratch_ / "out/X"});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  EXPECT_TRUE(ReadFile(scratch_ / "x.GRP") == archive_);
}

TEST_F(PackReplaceTest, TreeKeepsArchivesOfOneBaseNameFoundInAFolderApart) {
  // games/a/X.GRP and games/b/X.GRP, found below the folder argument games.
  testkit::WriteFile(scratch_.AddFolder("games/a") + testkit::kSeparator + "X.GRP", archive_);
  const Bytes glass = ReadFile(PALLIMOR_SAMPLES "/GLASS.GRP");
  testkit::WriteFile(scratch_.AddFolder("games/b") + testkit::kSeparator + "X.GRP", glass);
  // Without --tree both would go to out/X/: the second is refused, and the
  // refusal names the option that keeps them apart.
  ToolRun run = RunGrpconv({"unpack", "-o", scratch_ / "out", scratch_ / "games"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run, scratch_ / "games/b/X.GRP: not unpacked: " + scratch_ / "games/a/X.GRP was unpacked into " +
                           scratch_ / "out/X/ already, and has the same base name (--tree gives each its folder below "
                                      "the output folder)"))
      << run.err;
  // With it, each keeps its folder below the output folder, and packs back
  // into the archive it came from.
  run = RunGrpconv({"unpack", "--tree", "-o", scratch_ / "tree", scratch_ / "games"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find(" image(s) unpacked to " + scratch_ / "tree/b/X/"), std::string::npos) << run.out;
  const std::pair<std::string, const Bytes*> unpacked[] = {{"tree/a/X", &archive_}, {"tree/b/X", &glass}};
  for (const auto& [folder, original] : unpacked) {
    const ToolRun packed = RunGrpconv({"pack", "-o", scratch_ / (folder + ".GRP"), scratch_ / folder});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    EXPECT_TRUE(ReadFile(scratch_ / (folder + ".GRP")) == *original) << folder;
  }
  // Archives named directly go to the output folder itself, as a
  // conversion's --tree places them: the second is refused, and --tree is
  // not named, since it would not keep them apart.
  run = RunGrpconv({"unpack", "--tree", "-o", scratch_ / "named", scratch_ / "games/a/X.GRP", scratch_ / "games/b/X.GRP"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run, scratch_ / "named/X/ already, and has the same base name\n")) << run.err;
}

TEST_F(PackReplaceTest, WritesArchivesOnlyAsRegularFilesOutsideTheFolder) {
  const std::string manifest = scratch_ / "SCENE/archive.json";
  const Bytes manifestBytes = ReadFile(manifest);
  struct Case {
    std::string output;
    std::string message;
  };
  std::vector<Case> cases = {
      {manifest, manifest + ": inside the folder being packed (" + scratch_ / "SCENE" + "); write the archive elsewhere"},
      {scratch_ / "SCENE/./NEW.GRP", "inside the folder being packed"},
  };
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((scratch_ / "fifo").c_str(), 0600), 0);
  cases.push_back({scratch_ / "fifo", scratch_ / "fifo: not a regular file: archives are written only as regular files"});
  // As root the null device would otherwise be replaced by the archive.
  cases.push_back({"/dev/null", "/dev/null: not a regular file"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const ToolRun run = RunGrpconv({"pack", "--force", "-o", c.output, scratch_ / "SCENE"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Has(run, c.message)) << run.err;
    EXPECT_TRUE(Has(run, "; no archive written")) << run.err;
  }
  EXPECT_TRUE(ReadFile(manifest) == manifestBytes);
  EXPECT_FALSE(fs::exists(scratch_ / "SCENE/NEW.GRP"));
#ifndef _WIN32
  EXPECT_TRUE(fs::is_fifo(scratch_ / "fifo"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
#endif
  EXPECT_TRUE(testkit::HiddenNames(scratch_ / "SCENE").empty());
}

TEST_F(PackReplaceTest, PackOfTheCurrentFolderNamesTheArchiveAfterIt) {
  fs::remove(scratch_ / "SCENE.GRP");
  testkit::ChildSetup inside;
  inside.workingFolder = scratch_ / "SCENE";
  const ToolRun run = RunGrpconv({"pack", "."}, inside);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(ReadFile(scratch_ / "SCENE.GRP") == archive_);
  EXPECT_FALSE(fs::exists(scratch_ / "SCENE/..GRP"));
}

TEST_F(PackReplaceTest, MakesTheArchivesFolderWhenMissing) {
  const ToolRun run = RunGrpconv({"pack", "-o", scratch_ / "new/deeper/X.GRP", scratch_ / "SCENE"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(ReadFile(scratch_ / "new/deeper/X.GRP") == archive_);
}

}  // namespace
}  // namespace pallimor
