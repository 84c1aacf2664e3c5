// Awkward paths: names with spaces, quotes, 0x7F, newlines, bytes that are
// not UTF-8 and Shift-JIS double-byte characters (whose second byte may be
// a backslash or a lower-case letter), folder links that loop, a folder
// tree 200 levels deep, and one whose paths pass PATH_MAX.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <filesystem>
#include <string>
#include <vector>

#include "fault_support.h"
#include "jobs/folder_scan.h"
#include "jobs/list_sources.h"
#include "jobs/pending_list.h"

namespace pallimor::faults {
namespace {

namespace fs = std::filesystem;

struct NameCase {
  std::string fileName;
  std::string baseName;  // what its BMP files are called before the number
};

// The base name is taken byte by byte: the text after the last '\', ':' or
// '/', up to its first full stop, with exactly a-z upper-cased.
const std::vector<NameCase> kNames = {
    {"with space.grp", "WITH SPACE"},
    {"quo\"te's.grp", "QUO\"TE'S"},
    {"del\x7F.grp", "DEL\x7F"},
    {"new\nline.grp", "NEW\nLINE"},
    {"bad\xFF\xFEutf8.grp", "BAD\xFF\xFEUTF8"},
    {"\x83\x5C" "face.grp", "FACE"},         // Shift-JIS "so": its second byte is the backslash
    {"\x83\x61" "x.grp", "\x83\x41" "X"},    // a second byte in a-z is upper-cased like a letter
    {"drive:colon.grp", "COLON"},
};

TEST(AwkwardNames, ConvertUnderTheirByteWiseBaseNames) {
  ScratchFolder scratch;
  fs::create_directory(scratch / "in");
  fs::create_directory(scratch / "out");
  std::vector<std::string> args = {"-q", "-o", scratch / "out"};
  std::vector<Bytes> archives;
  for (std::size_t k = 0; k < kNames.size(); ++k) {
    archives.push_back(testkit::BuildTableArchive(TinyImages(1 + k % 2, static_cast<unsigned>(100 + k))));
    WriteFile(scratch / ("in/" + kNames[k].fileName), archives.back());
    args.push_back(scratch / ("in/" + kNames[k].fileName));
  }
  // Named one by one, and found by searching their folder.
  for (const bool searched : {false, true}) {
    SCOPED_TRACE(searched ? "searched" : "named");
    if (searched) {
      args.resize(3);
      args.push_back(scratch / "in");
    }
    fs::remove_all(scratch / "out");
    fs::create_directory(scratch / "out");
    const ToolRun run = RunGrpconv(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const FileMap files = FilesIn(scratch / "out");
    std::size_t expectedCount = 0;
    for (std::size_t k = 0; k < kNames.size(); ++k) {
      const FileMap expected = ExpectedFiles(archives[k], kNames[k].baseName);
      expectedCount += expected.size();
      for (const auto& [name, bytes] : expected) {
        const auto found = files.find(name);
        ASSERT_NE(found, files.end()) << kNames[k].fileName << " gave no " << name;
        EXPECT_EQ(found->second, bytes) << name;
      }
    }
    EXPECT_EQ(files.size(), expectedCount);
  }
}

// Entries of the pending list are separated by 0x7F: a path holding that
// byte cannot be one, and is dropped (and counted) rather than split.
TEST(AwkwardNames, PendingListTakesAllButTheSeparatorByte) {
  ScratchFolder scratch;
  std::vector<std::string> paths;
  for (const NameCase& c : kNames) {
    paths.push_back(scratch / c.fileName);
    WriteFile(paths.back(), {1});
  }
  auto list = PendingList::Create();
  const AppendTally tally = AppendDropped(paths, *list);
  EXPECT_EQ(tally.added, kNames.size() - 1);
  EXPECT_EQ(tally.dropped, 1u);
  for (const std::string& path : paths) {
    if (path.find('\x7F') != std::string::npos) continue;
    const auto taken = list->TakeNext();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(*taken, path);
  }
  EXPECT_FALSE(list->TakeNext().has_value());
}

// Links back up the tree and to the folder itself are never followed; a
// link to an archive counts as an archive, a dangling one cannot be read.
TEST(FolderLinks, LoopsAreNotFollowed) {
  ScratchFolder scratch;
  const std::string root = scratch / "tree";
  fs::create_directories(root + "/sub/deeper");
  const Bytes a = testkit::BuildTableArchive(TinyImages(1, 201));
  const Bytes b = testkit::BuildTableArchive(TinyImages(2, 202));
  WriteFile(root + "/A.grp", a);
  WriteFile(root + "/sub/B.grp", b);
  fs::create_directory_symlink("..", root + "/sub/up");
  fs::create_directory_symlink(".", root + "/self");
  fs::create_directory_symlink(root + "/sub", root + "/sub/deeper/again");
  fs::create_symlink("sub/B.grp", root + "/C.grp");
  fs::create_symlink("nowhere.grp", root + "/DANGLING.grp");
  fs::create_directory(scratch / "out");

  const ToolRun run = RunGrpconv({"-q", "-o", scratch / "out", root});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(LinesWith(run.err, "DANGLING.grp").size(), 1u) << run.err;
  const FileMap files = FilesIn(scratch / "out");
  ExpectSameFiles(files, ExpectedFiles(a, "A"), "A");
  ExpectSameFiles(files, ExpectedFiles(b, "B"), "B");
  ExpectSameFiles(files, ExpectedFiles(b, "C"), "C");
  EXPECT_EQ(files.size(), 5u);  // one of A, two each of B and C
}

// 200 levels of "d/": with the desktop program's limit, the archives whose
// paths fit 259 bytes are found and the deeper ones are counted as too
// long; grpconv takes them all. The search neither overflows nor runs out
// of stack.
TEST(DeepTree, PathsPastTheListsLimitAreSkippedThereAndConvertedByGrpconv) {
  ScratchFolder scratch;
  const std::string root = scratch / "deep";
  std::string folder = root;
  std::vector<std::string> levels;
  for (int level = 0; level < 200; ++level) {
    folder += "/d";
    levels.push_back(folder);
  }
  fs::create_directories(folder);
  const Bytes archive = testkit::BuildTableArchive(TinyImages(1, 300));
  WriteFile(levels[2] + "/SHALLOW.grp", archive);
  WriteFile(levels[199] + "/DEEP.grp", archive);
  ASSERT_LT((levels[2] + "/SHALLOW.grp").size(), 260u);

  std::vector<std::string> found;
  const ScanReport report = ScanFolder(
      root,
      [&](std::string_view path) {
        found.emplace_back(path);
        return true;
      },
      {.maxPathBytes = kMaxEntryBytes});
  EXPECT_EQ(found, std::vector<std::string>{levels[2] + "/SHALLOW.grp"});
  EXPECT_GE(report.pathsTooLong, 1u);

  fs::create_directory(scratch / "out");
  const ToolRun run = RunGrpconv({"-q", "-o", scratch / "out", root});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const FileMap files = FilesIn(scratch / "out");
  ExpectSameFiles(files, ExpectedFiles(archive, "SHALLOW"), "SHALLOW");
  ExpectSameFiles(files, ExpectedFiles(archive, "DEEP"), "DEEP");
}

// A tree below `root` of `levels` folders named `name`, made and removed a
// name at a time relative to the folder above: its paths pass PATH_MAX,
// which std::filesystem and the plain calls refuse.
class DeepFolders {
 public:
  DeepFolders(const std::string& root, const std::string& name, int levels) : name_(name) {
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < levels && folder >= 0; ++level) {
      ::mkdirat(folder, name.c_str(), 0700);
      const int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(folder);
      folder = next;
      folders_.push_back(next >= 0 ? ::dup(next) : -1);
    }
    if (folder >= 0) ::close(folder);
  }
  ~DeepFolders() {
    // The deepest folder's files, then each folder from the deepest up.
    for (const std::string& file : files_) ::unlinkat(folders_.back(), file.c_str(), 0);
    for (std::size_t k = folders_.size(); k-- > 0;) {
      if (folders_[k] >= 0) ::close(folders_[k]);
      if (k > 0) ::unlinkat(folders_[k - 1], name_.c_str(), AT_REMOVEDIR);
    }
  }
  DeepFolders(const DeepFolders&) = delete;
  DeepFolders& operator=(const DeepFolders&) = delete;

  bool made() const { return !folders_.empty() && folders_.back() >= 0; }
  // Writes `bytes` as `file` in the deepest folder.
  bool Put(const std::string& file, const Bytes& bytes) {
    const int fd = ::openat(folders_.back(), file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    files_.push_back(file);
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && written;
  }

 private:
  std::string name_;
  std::vector<int> folders_;  // each level held open, for the removal
  std::vector<std::string> files_;
};

// A search finds an archive below PATH_MAX bytes of folders, and grpconv
// opens it by the folders the path names, a part at a time: converted and
// described, nothing skipped.
TEST(PathsPastPathMax, AreSearchedReadAndDescribed) {
  ScratchFolder scratch;
  const std::string name(250, 'p');
  const int levels = PATH_MAX / 251 + 2;
  DeepFolders deep(scratch.path(), name, levels);
  ASSERT_TRUE(deep.made());
  const Bytes archive = testkit::BuildTableArchive(TinyImages(2, 302));
  ASSERT_TRUE(deep.Put("DEEPEST.grp", archive));
  std::string path = scratch.path();
  for (int level = 0; level < levels; ++level) path += "/" + name;
  path += "/DEEPEST.grp";
  ASSERT_GT(path.size(), static_cast<std::size_t>(PATH_MAX));

  fs::create_directory(scratch / "out");
  const ToolRun run = RunGrpconv({"-q", "-o", scratch / "out", scratch.path()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ExpectSameFiles(FilesIn(scratch / "out"), ExpectedFiles(archive, "DEEPEST"), "DEEPEST");

  const ToolRun info = RunGrpconv({"info", path});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(info.out.substr(0, info.out.find('\n')), path + ": table layout, 2 image(s)");
}

}  // namespace
}  // namespace pallimor::faults
