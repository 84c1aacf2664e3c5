// Temporaries of the file replacement: their names, their locks, the removal
// of stale ones left by a killed run (and of nothing else), and the owner and
// mode a replaced file keeps.

#include "output/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "output/folder_handle.h"
#include "output_test_support.h"

namespace pallimor {
namespace {

namespace fs = std::filesystem;
using testkit::Bytes;
using testkit::ReadFile;
using testkit::ScratchFolder;
using testkit::WriteFile;

constexpr const char* kStale = ".pallimor-abcdefghijkl.tmp";

ReplaceOutcome Replace(FileReplacer& replacer, const std::string& target, const Bytes& bytes) {
  return replacer.Replace(target.c_str(), bytes, {}).outcome;
}

std::size_t RemoveStale(const ScratchFolder& folder) {
  const FolderHandle opened = FolderHandle::Open(folder.directory().c_str());
  EXPECT_TRUE(opened.IsOpen()) << folder.directory();
  return RemoveStaleTemporaries(opened);
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A temporary another process is writing: open and locked, as its writer
// holds it.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) {
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldFile() { ::close(fd_); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  int fd_;
};

TEST(TemporaryNameTest, OnlyTheExactPatternCounts) {
  for (const char* name : {kStale, ".pallimor-234567abcdez.tmp", ".pallimor-aaaaaaaaaaaa.tmp"}) {
    EXPECT_TRUE(IsTemporaryName(name)) << name;
  }
  for (const char* name : {"pallimor-abcdefghijkl.tmp", ".pallimor-abcdefghijk.tmp", ".pallimor-abcdefghijklm.tmp",
                           ".pallimor-ABCDEFGHIJKL.tmp", ".pallimor-abcdefghijk1.tmp", ".pallimor-abcdefghijkl.bmp",
                           ".pallimor-abcdefghijkl.tmp~", ".FACE0100.BMP.00001234.tmp", ".tmp", ""}) {
    EXPECT_FALSE(IsTemporaryName(name)) << name;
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
  fs::create_symlink("kept.bmp", folder / ".pallimor-eeeeeeeeeeee.tmp");
  WriteFile(folder / ".FACE0100.BMP.00001234.tmp", "not of the pattern");
  WriteFile(folder / "FACE0100.BMP", "an output file");

  EXPECT_EQ(RemoveStale(folder), 2u);

  EXPECT_EQ(folder.Names(), (std::vector<std::string>{".FACE0100.BMP.00001234.tmp", ".pallimor-cccccccccccc.tmp",
                                                      ".pallimor-dddddddddddd.tmp", ".pallimor-eeeeeeeeeeee.tmp",
                                                      "FACE0100.BMP", "kept.bmp"}));
  const Bytes kept = ReadFile(folder / "kept.bmp");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "a file the link points at");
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
TEST(FileReplacerTest, ANameWithAFolderPartIsRefused) {
  ScratchFolder outside;
  ScratchFolder folder;
  ASSERT_EQ(::symlink(outside.path().c_str(), (folder / "link").c_str()), 0);
  const FolderHandle opened = FolderHandle::Open(folder.directory().c_str());
  FileReplacer replacer;
  for (const char* name : {"link/A.BMP", "", "link/"}) {
    const ReplaceResult result = replacer.ReplaceAt(opened, name, Bytes(5, 1), {});
    EXPECT_EQ(result.outcome, ReplaceOutcome::kFailed) << name;
    EXPECT_EQ(result.error, EINVAL) << name;
  }
  EXPECT_TRUE(outside.Names().empty());
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"link"});
}

// The replaced file's permission bits pass to the new file; a new file gets
// 0666 less the umask.
TEST(FileReplacerTest, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
  ScratchFolder folder;
  FileReplacer replacer;
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0444}, mode_t{0755}}) {
    const std::string target = folder / std::string("M").append(std::to_string(mode)).append(".BMP");
    WriteFile(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    EXPECT_EQ(Replace(replacer, target, Bytes(5, 1)), ReplaceOutcome::kReplaced);
    EXPECT_EQ(ModeOf(target), mode);
    EXPECT_EQ(fs::file_size(target), 5u);
  }
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    const mode_t previous = ::umask(mask);
    const std::string target = folder / std::string("U").append(std::to_string(mask)).append(".BMP");
    const ReplaceOutcome outcome = Replace(replacer, target, Bytes(5, 1));
    ::umask(previous);
    EXPECT_EQ(outcome, ReplaceOutcome::kReplaced);
    EXPECT_EQ(ModeOf(target), 0666 & ~mask);
  }
}

// Where the process may set them (root), the replaced file's owner and
// group pass to the new file too.
TEST(FileReplacerTest, AReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  ScratchFolder folder;
  const std::string target = folder / "OWNED.BMP";
  WriteFile(target, "old");
  ASSERT_EQ(::chown(target.c_str(), 4242, 4343), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  FileReplacer replacer;

  EXPECT_EQ(Replace(replacer, target, Bytes(5, 1)), ReplaceOutcome::kReplaced);

  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4242u);
  EXPECT_EQ(info.st_gid, 4343u);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace pallimor
