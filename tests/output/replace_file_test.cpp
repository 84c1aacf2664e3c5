// Temporaries of the file replacement: their names, their locks, the removal
// of stale ones left by a killed run (and of nothing else), and the owner and
// mode a replaced file keeps.

#include "output/replace_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/folder_handle.h"
#include "output_test_support.h"
#include "platform/replace_file.h"
#include "platform/system_error.h"
#include "support/files.h"
#include "support/system.h"

namespace pallimor {
namespace {

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::ModeOf;
using testkit::ReadFile;
using testkit::ScratchFolder;
using testkit::WriteFile;

constexpr const char* kStale = ".pallimor-abcdefghijkl.tmp";

ReplaceOutcome Replace(FileReplacer& replacer, const std::string& target, const Bytes& bytes) {
  return replacer.Replace(target.c_str(), bytes, {}).outcome;
}

std::size_t RemoveStale(const ScratchFolder& folder) {
  const platform::FolderHandle opened = platform::FolderHandle::Open(folder.directory().c_str());
  EXPECT_TRUE(opened.IsOpen()) << folder.directory();
  return platform::RemoveStaleTemporaries(opened);
}

// A temporary another process is writing: open and locked, as its writer
// holds it.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path) : file_(path) { EXPECT_TRUE(file_.held()) << path; }

 private:
  testkit::HeldFile file_;
};

TEST(TemporaryNameTest, OnlyTheExactPatternCounts) {
  for (const char* name : {kStale, ".pallimor-234567abcdez.tmp", ".pallimor-aaaaaaaaaaaa.tmp"}) {
    EXPECT_TRUE(platform::IsTemporaryName(name)) << name;
  }
  for (const char* name : {"pallimor-abcdefghijkl.tmp", ".pallimor-abcdefghijk.tmp", ".pallimor-abcdefghijklm.tmp",
                           ".pallimor-ABCDEFGHIJKL.tmp", ".pallimor-abcdefghijk1.tmp", ".pallimor-abcdefghijkl.bmp",
                           ".pallimor-abcdefghijkl.tmp~", ".FACE0100.BMP.00001234.tmp", ".tmp", ""}) {
    EXPECT_FALSE(platform::IsTemporaryName(name)) << name;
  }
}

// Only unheld regular files of the pattern go: what is being written, links
// (and the files they point at), folders and every other name stay.
TEST(StaleTemporariesTest, OnlyUnheldFilesOfThePatternAreRemoved) {
  ScratchFolder folder;
  WriteFile(folder / kStale, "left by a killed run");
  WriteFile(folder / ".pallimor-bbbbbbbbbbbb.tmp", "also left");
  const HeldFile live(folder / ".pallimor-cccccccccccc.tmp");
  fs::create_directory(folder / ".pallimor-dddddddddddd.tmp");
  WriteFile(folder / "kept.bmp", "a file the link points at");
  // Windows: making a link needs a privilege.
  if (!testkit::kOnWindows) fs::create_symlink("kept.bmp", folder / ".pallimor-eeeeeeeeeeee.tmp");
  WriteFile(folder / ".FACE0100.BMP.00001234.tmp", "not of the pattern");
  WriteFile(folder / "FACE0100.BMP", "an output file");

  EXPECT_EQ(RemoveStale(folder), 2u);

  std::vector<std::string> kept = {".FACE0100.BMP.00001234.tmp", ".pallimor-cccccccccccc.tmp",
                                   ".pallimor-dddddddddddd.tmp", ".pallimor-eeeeeeeeeeee.tmp",
                                   "FACE0100.BMP", "kept.bmp"};
  if (testkit::kOnWindows) kept.erase(kept.begin() + 3);
  EXPECT_EQ(folder.Names(), kept);
  const Bytes pointedAt = ReadFile(folder / "kept.bmp");
  EXPECT_EQ(testkit::Text(pointedAt), "a file the link points at");
}

// The first file written into a folder clears the stale temporaries there;
// the one being written by another run stays.
TEST(StaleTemporariesTest, TheFirstWriteIntoAFolderRemovesThem) {
  ScratchFolder folder;
  WriteFile(folder / kStale, "left by a killed run");
  const HeldFile live(folder / ".pallimor-cccccccccccc.tmp");
  FileReplacer replacer;

  EXPECT_EQ(Replace(replacer, folder / "A.BMP", Bytes(10, 1)), ReplaceOutcome::kReplaced);

  EXPECT_EQ(folder.Names(), (std::vector<std::string>{".pallimor-cccccccccccc.tmp", "A.BMP"}));
}

// Folders made one after another where the last was removed often get its
// inode number again: each new one is still cleaned.
TEST(StaleTemporariesTest, AFolderInTheInodeOfARemovedOneIsCleanedToo) {
  FileReplacer replacer;
  for (int i = 0; i < 20; ++i) {
    ScratchFolder folder;
    WriteFile(folder / kStale, "left by a killed run");
    EXPECT_EQ(Replace(replacer, folder / "A.BMP", Bytes(10, 1)), ReplaceOutcome::kReplaced);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"A.BMP"}) << "folder " << i;
  }
}

// One thread writes large files (several pieces each) while another keeps
// removing stale temporaries from the same folder: the writer's lock keeps
// every one of its temporaries, also in the instant between making and
// locking it.
TEST(StaleTemporariesTest, ACleanerNeverRemovesATemporaryBeingWritten) {
  ScratchFolder folder;
  std::atomic<bool> writing{true};
  std::thread cleaner([&] {
    while (writing) RemoveStale(folder);
  });
  FileReplacer replacer;
  const Bytes bytes(3 << 20, 0x5A);
  int replaced = 0;
  for (int i = 0; i < 40; ++i) replaced += Replace(replacer, folder / "big.bmp", bytes) == ReplaceOutcome::kReplaced;
  writing = false;
  cleaner.join();

  EXPECT_EQ(replaced, 40);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"big.bmp"});
  EXPECT_EQ(fs::file_size(folder / "big.bmp"), bytes.size());
}

// The same race made certain: a cleaner comes in the instant after the
// first temporary is made, before its writer holds it. Whether it removes
// the file (POSIX) or is refused (Windows), the writer's next name, or that
// one, still makes the file, and nothing is left behind.
std::atomic<int> madeTemporaries{0};

void CleanAfterTheFirstTemporary(const platform::FolderHandle& folder, const char*) {
  if (madeTemporaries++ == 0) platform::RemoveStaleTemporaries(folder);
}

TEST(StaleTemporariesTest, ACleanerBetweenMakingAndHoldingCostsTheWriterOnlyItsName) {
  ScratchFolder folder;
  madeTemporaries = 0;
  platform::SetTemporaryMadeHook(CleanAfterTheFirstTemporary);
  FileReplacer replacer;
  const ReplaceOutcome outcome = Replace(replacer, folder / "A.BMP", Bytes(100, 3));
  platform::SetTemporaryMadeHook(nullptr);
  EXPECT_EQ(outcome, ReplaceOutcome::kReplaced);
  EXPECT_EQ(madeTemporaries, testkit::kOnWindows ? 1 : 2) << "POSIX: the first removed, a second made";
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"A.BMP"});
  EXPECT_EQ(ReadFile(folder / "A.BMP"), Bytes(100, 3));
}

// A name of 255 bytes, the file-name limit, is written: the temporary's name
// does not grow with it.
TEST(FileReplacerTest, NamesUpToTheFileNameLimitAreWritten) {
  ScratchFolder folder;
  FileReplacer replacer;
  for (const std::size_t length : {std::size_t{241}, std::size_t{242}, std::size_t{250}, std::size_t{255}}) {
    const std::string name = std::string(length - 4, 'N') + ".BMP";
    EXPECT_EQ(Replace(replacer, folder / name, Bytes(length, 7)), ReplaceOutcome::kReplaced) << length;
    EXPECT_EQ(fs::file_size(folder / name), length);
  }
  EXPECT_EQ(folder.Names().size(), 4u) << "no temporary left";
}

// A name is one name: with a folder part it would be looked up through
// that folder, links and all, so it is refused before anything is made.
// (On Windows, where making a link needs a privilege, the folder is a real
// one, and a backslash separates too.)
TEST(FileReplacerTest, ANameWithAFolderPartIsRefused) {
  ScratchFolder outside;
  ScratchFolder folder;
  if (testkit::kOnWindows) {
    folder.AddFolder("link");
  } else {
    ASSERT_TRUE(testkit::MakeSymlink(outside.path(), folder / "link"));
  }
  const platform::FolderHandle opened = platform::FolderHandle::Open(folder.directory().c_str());
  FileReplacer replacer;
  std::vector<const char*> names = {"link/A.BMP", "", "link/"};
  if (testkit::kOnWindows) names.insert(names.end(), {"link\\A.BMP", "link\\"});
  for (const char* name : names) {
    const ReplaceResult result = replacer.ReplaceAt(opened, name, Bytes(5, 1), {});
    EXPECT_EQ(result.outcome, ReplaceOutcome::kFailed) << name;
    EXPECT_EQ(result.error, platform::kInvalidName) << name;
  }
  EXPECT_TRUE(outside.Names().empty());
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"link"});
  EXPECT_TRUE(testkit::FilesIn(folder / "link").empty()) << "nothing made in the folder";
}

// The replaced file's permission bits pass to the new file; a new file gets
// 0666 less the umask.
TEST(FileReplacerTest, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
  PALLIMOR_POSIX_ONLY("permission bits and the umask");
  ScratchFolder folder;
  FileReplacer replacer;
  for (const unsigned mode : {0600u, 0640u, 0444u, 0755u}) {
    const std::string target = folder / std::string("M").append(std::to_string(mode)).append(".BMP");
    WriteFile(target, "old");
    ASSERT_TRUE(testkit::SetMode(target, mode));
    EXPECT_EQ(Replace(replacer, target, Bytes(5, 1)), ReplaceOutcome::kReplaced);
    EXPECT_EQ(ModeOf(target), mode);
    EXPECT_EQ(fs::file_size(target), 5u);
  }
  for (const unsigned mask : {022u, 077u, 002u}) {
    const unsigned previous = testkit::SetUmask(mask);
    const std::string target = folder / std::string("U").append(std::to_string(mask)).append(".BMP");
    const ReplaceOutcome outcome = Replace(replacer, target, Bytes(5, 1));
    testkit::SetUmask(previous);
    EXPECT_EQ(outcome, ReplaceOutcome::kReplaced);
    EXPECT_EQ(ModeOf(target), 0666 & ~mask);
  }
}

// Where the process may set them (root), the replaced file's owner and
// group pass to the new file too.
TEST(FileReplacerTest, AReplacedFileKeepsItsOwnerAndGroup) {
  PALLIMOR_POSIX_ONLY("file owners and groups");
  if (!testkit::IsRoot()) GTEST_SKIP() << "only root may give a file to another user";
  ScratchFolder folder;
  const std::string target = folder / "OWNED.BMP";
  WriteFile(target, "old");
  ASSERT_TRUE(testkit::SetOwner(target, 4242, 4343));
  ASSERT_TRUE(testkit::SetMode(target, 0600));
  FileReplacer replacer;

  EXPECT_EQ(Replace(replacer, target, Bytes(5, 1)), ReplaceOutcome::kReplaced);

  EXPECT_EQ(testkit::OwnerOf(target), (std::pair<unsigned, unsigned>{4242, 4343}));
  EXPECT_EQ(ModeOf(target), 0600u);
}

}  // namespace
}  // namespace pallimor
