// Windows only: folders held and walked as Windows keeps them, and what
// windows_replace_test.cpp leaves to them: a held folder stays where it is,
// names the system would not make as given are refused at every level, a
// read-only target that cannot be replaced keeps its attribute, folders
// past 260 characters (Japanese names among them) are made and written,
// and a temporary held by its writer is no stale one.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/folder_handle.h"
#include "output/replace_file.h"
#include "platform/system_error.h"
#include "platform/windows_path.h"
#include "support/files.h"
#include "support/scratch_folder.h"

namespace pallimor {
namespace {

using testkit::Bytes;
using testkit::ReadFile;
using testkit::ScratchFolder;
using testkit::WriteFile;

ReplaceResult ReplaceText(const std::string& target, std::string_view text) {
  FileReplacer replacer;
  return replacer.Replace(target.c_str(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, {});
}

DWORD FileAttributes(const std::string& path) {
  const platform::WidePath wide(path);
  return ::GetFileAttributesW(wide.c_str());
}

// The folder's names that start with '.': temporaries left behind.
std::size_t Temporaries(const ScratchFolder& folder) {
  std::size_t count = 0;
  for (const std::string& name : folder.Names()) count += name.starts_with(".pallimor-");
  return count;
}

// A read-only target is made writable just for the rename: when another
// program holds it, so that the rename fails, it is read-only again after,
// with its old bytes and no temporary beside it.
TEST(WindowsReplaceTest, AReadOnlyTargetHeldElsewhereStaysReadOnly) {
  ScratchFolder folder;
  for (const DWORD attributes : {DWORD{FILE_ATTRIBUTE_READONLY}, DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}}) {
    const std::string target = folder / "HELD.BMP";
    WriteFile(target, "old");
    const platform::WidePath wide(target);
    ASSERT_NE(::SetFileAttributesW(wide.c_str(), attributes), 0);
    HANDLE held = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    const ReplaceResult result = ReplaceText(target, "new bytes");
    ::CloseHandle(held);

    EXPECT_EQ(result.outcome, ReplaceOutcome::kFailed);
    EXPECT_NE(result.error, 0);
    EXPECT_EQ(testkit::Text(ReadFile(target)), "old");
    EXPECT_EQ(FileAttributes(target) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), attributes);
    EXPECT_EQ(Temporaries(folder), 0u);
    ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(wide.c_str());
  }
}

// A name with ':' would write to a stream of another file, a closing dot or
// space would be dropped by the system, a backslash would climb into a
// folder; a device name is no folder either (windows_replace_test.cpp has
// device names as file names).
TEST(WindowsReplaceTest, NamesWindowsWouldNotMakeAsGivenAreRefused) {
  ScratchFolder folder;
  const platform::FolderHandle opened = platform::FolderHandle::Open(folder.directory().c_str());
  ASSERT_TRUE(opened.IsOpen()) << opened.error();
  FileReplacer replacer;
  for (const char* name : {"CONOUT$", "COM\xC2\xB9.BMP", "A.BMP:stream", "A.BMP.", "A.BMP ", "a\\b.BMP", ".", ".."}) {
    const ReplaceResult result = replacer.ReplaceAt(opened, name, Bytes(3, 1), {});
    EXPECT_EQ(result.outcome, ReplaceOutcome::kFailed) << name;
    EXPECT_EQ(result.error, platform::kInvalidName) << name;
  }
  EXPECT_TRUE(folder.Names().empty());
  EXPECT_EQ(opened.Below("NUL/", platform::MissingFolders::kMake).error(), platform::kInvalidName);
  EXPECT_EQ(opened.Below("a/com3/", platform::MissingFolders::kMake).error(), platform::kInvalidName);
  EXPECT_EQ(platform::FolderHandle::Open("CON").error(), platform::kInvalidName);
  EXPECT_EQ(platform::FolderHandle::Open((folder / "prn.txt").c_str()).error(), platform::kInvalidName);
}

// While held, a folder can be neither removed nor renamed: the path kept
// with its handle goes on meaning it.
TEST(WindowsFolderTest, AHeldFolderStaysWhereItIs) {
  ScratchFolder folder;
  folder.AddFolder("out");
  const platform::FolderHandle held = platform::FolderHandle::Open(folder.directory().c_str(), "out/");
  ASSERT_TRUE(held.IsOpen()) << held.error();

  EXPECT_EQ(::RemoveDirectoryW(platform::WidePath(folder / "out").c_str()), 0);
  EXPECT_EQ(::MoveFileW(platform::WidePath(folder / "out").c_str(), platform::WidePath(folder / "moved").c_str()), 0);

  FileReplacer replacer;
  EXPECT_EQ(replacer.ReplaceAt(held, "A.BMP", Bytes(4, 2), {}).outcome, ReplaceOutcome::kReplaced);
  EXPECT_EQ(ReadFile(folder / "out/A.BMP"), Bytes(4, 2));
}

TEST(WindowsFolderTest, AFileWhereAFolderBelongsIsRefused) {
  ScratchFolder folder;
  folder.AddFile("plain", "not a folder");
  const platform::FolderHandle opened = platform::FolderHandle::Open(folder.directory().c_str());
  EXPECT_EQ(opened.Below("plain/", platform::MissingFolders::kMake).error(), platform::kNotFolder);
  EXPECT_EQ(opened.Below("plain/below/", platform::MissingFolders::kMake).error(), platform::kNotFolder);
  EXPECT_EQ(platform::FolderHandle::Open((folder / "plain").c_str()).error(), platform::kNotFolder);
  for (const char* relative : {"../", "a/../", "./"}) {
    EXPECT_EQ(opened.Below(relative, platform::MissingFolders::kMake).error(), platform::kInvalidName) << relative;
  }
}

// Past 260 characters a path takes the "\\?\" form; a file's folders and
// the file itself are made there as anywhere, Japanese names (kanji, kana,
// full-width letters) among them.
TEST(WindowsFolderTest, PathsPastTwoHundredAndSixtyCharactersWork) {
  ScratchFolder folder;
  std::string deep = folder.path();
  platform::FolderHandle opened = platform::FolderHandle::Open(folder.directory().c_str());
  const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\x8B\xE3\x81\xAA\xEF\xBC\xA1" "abcdefghijklmnop";  // 日本かなＡ…
  while (deep.size() < 300) {
    deep += "/" + name;
    opened = opened.Below(name + "/", platform::MissingFolders::kMake);
    ASSERT_TRUE(opened.IsOpen()) << opened.error() << " " << deep;
  }
  FileReplacer replacer;

  EXPECT_EQ(replacer.ReplaceAt(opened, "LONG00.BMP", Bytes(6, 3), {}).outcome, ReplaceOutcome::kReplaced);
  EXPECT_EQ(replacer.ReplaceAt(opened, "LONG00.BMP", Bytes(7, 4), {}).outcome, ReplaceOutcome::kReplaced);

  EXPECT_EQ(ReadFile(deep + "/LONG00.BMP"), Bytes(7, 4));
  const platform::FolderHandle again = platform::FolderHandle::Open(deep.c_str(), "below/", platform::MissingFolders::kMake);
  ASSERT_TRUE(again.IsOpen()) << again.error();
  EXPECT_EQ(replacer.ReplaceAt(again, "B.BMP", Bytes(2, 5), {}).outcome, ReplaceOutcome::kReplaced);
  EXPECT_EQ(ReadFile(deep + "/below/B.BMP"), Bytes(2, 5));
}

// A temporary is held by its writer's handle: a cleaner cannot take it,
// and RemoveTemporariesBeforeExit's removal takes effect as the handle
// closes.
TEST(WindowsReplaceTest, AHeldTemporaryIsNoStaleOne) {
  ScratchFolder folder;
  const std::string live = folder / ".pallimor-cccccccccccc.tmp";
  HANDLE writer = ::CreateFileW(platform::WidePath(live).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  WriteFile(folder / ".pallimor-dddddddddddd.tmp", "left by a killed run");
  const platform::FolderHandle opened = platform::FolderHandle::Open(folder.directory().c_str());

  EXPECT_EQ(platform::RemoveStaleTemporaries(opened), 1u);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{".pallimor-cccccccccccc.tmp"});
  ::CloseHandle(writer);
  EXPECT_EQ(platform::RemoveStaleTemporaries(opened), 1u);
  EXPECT_TRUE(folder.Names().empty());
}

}  // namespace
}  // namespace pallimor
