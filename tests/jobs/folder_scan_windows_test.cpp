// The folder search on Windows: names as UTF-8 in the byte order of that
// form (which is not the order of their UTF-16 form the file system keeps),
// and reparse points, junctions and symbolic links alike, never entered.

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "jobs/folder_scan.h"
#include "platform/windows_path.h"
#include "support/scratch_folder.h"

namespace pallimor {
namespace {

using testkit::ScratchFolder;

std::vector<std::string> Scan(const std::string& folder,
                              const std::function<void(std::string_view)>& entering = {}) {
  std::vector<std::string> paths;
  ScanFolder(
      folder,
      [&](std::string_view path) {
        paths.emplace_back(path);
        return true;
      },
      {.entering = entering});
  return paths;
}

// A junction (a mount point reparse point) at `link`, a new folder, to the
// folder `target`: what mklink /J makes. False when the system refuses.
bool MakeJunction(const std::string& link, const std::string& target) {
  const platform::WidePath targetPath(target);
  std::array<wchar_t, MAX_PATH> full{};
  const DWORD length = ::GetFullPathNameW(targetPath.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) return false;
  const platform::WidePath linkPath(link);
  if (::CreateDirectoryW(linkPath.c_str(), nullptr) == 0) return false;
  HANDLE handle = ::CreateFileW(linkPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // The mount point layout: tag, data length, reserved; then the offsets and
  // lengths (in bytes) of the substitute name ("\??\C:\...") and the print
  // name, both NUL-ended, in one buffer.
  const std::wstring substitute = L"\\??\\" + std::wstring(full.data(), length);
  const std::wstring print(full.data(), length);
  std::array<std::byte, 16 * 1024> buffer{};
  const auto put16 = [&](std::size_t at, std::size_t value) {
    const auto word = static_cast<WORD>(value);
    std::memcpy(buffer.data() + at, &word, sizeof word);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, sizeof tag);
  const std::size_t substituteBytes = substitute.size() * sizeof(wchar_t);
  const std::size_t printBytes = print.size() * sizeof(wchar_t);
  const std::size_t dataLength = 8 + substituteBytes + 2 + printBytes + 2;
  put16(4, dataLength);
  put16(8, 0);
  put16(10, substituteBytes);
  put16(12, substituteBytes + 2);
  put16(14, printBytes);
  std::memcpy(buffer.data() + 16, substitute.data(), substituteBytes);
  std::memcpy(buffer.data() + 16 + substituteBytes + 2, print.data(), printBytes);
  DWORD returned = 0;
  const BOOL made = ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(8 + dataLength),
                                      nullptr, 0, &returned, nullptr);
  ::CloseHandle(handle);
  if (made == 0) ::RemoveDirectoryW(linkPath.c_str());
  return made != 0;
}

// A symbolic link; without the privilege (or developer mode) Windows
// refuses it, and Wine says it made one but makes nothing: the link must be
// there afterwards.
bool MakeSymbolicLink(const std::string& link, const std::string& target, bool folder) {
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  const platform::WidePath linkPath(link);
  const platform::WidePath targetPath(target);
  if (::CreateSymbolicLinkW(linkPath.c_str(), targetPath.c_str(),
                            (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | kUnprivileged) == 0) {
    return false;
  }
  const DWORD attributes = ::GetFileAttributesW(linkPath.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST(ScanFolderWindowsTest, OrdersJapaneseNamesByTheBytesOfTheirUtf8Form) {
  ScratchFolder root;
  // Kana, kanji, a full-width letter, and a kanji outside the Basic
  // Multilingual Plane (U+20B9F), which UTF-16 puts before the full-width
  // letter (a surrogate, 0xD842, is below 0xFF21) and UTF-8 after it
  // (0xF0 is above 0xEF). Windows' names are case-blind: one "b" only.
  for (const char* name : {"b.grp", "\xE7\x94\xBB\xE5\x83\x8F.grp", "\xEF\xBC\xA1.grp", "\xF0\xA0\xAE\x9F.grp",
                           "\xE3\x81\x82.GRP", "\xE3\x82\xA2.grp", "A2.grp", "_.grp"}) {
    root.AddFile(name);
  }
  for (const char* folder : {"\xEF\xBD\x9A", "\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80", "m"}) {
    root.AddFile(std::string(folder) + "/1.grp");
  }

  const std::vector<std::string> expected = {
      root / "A2.grp",
      root / "_.grp",
      root / "b.grp",
      root / "\xE3\x81\x82.GRP",                                     // hiragana a
      root / "\xE3\x82\xA2.grp",                                     // katakana a
      root / "\xE7\x94\xBB\xE5\x83\x8F.grp",                         // kanji
      root / "\xEF\xBC\xA1.grp",                                     // full-width A
      root / "\xF0\xA0\xAE\x9F.grp",                                 // U+20B9F
      root / "m/1.grp",
      root / "\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80/1.grp",  // katakana folder
      root / "\xEF\xBD\x9A/1.grp",                                   // full-width z folder
  };
  EXPECT_EQ(Scan(root.path()), expected);
}

TEST(ScanFolderWindowsTest, NeverEntersAJunction) {
  ScratchFolder root;
  root.AddFile("tree/a/one.grp");
  root.AddFile("outside/secret.grp");
  if (!MakeJunction(root / "tree/a/loop", root / "tree") || !MakeJunction(root / "tree/out.grp", root / "outside")) {
    GTEST_SKIP() << "this system makes no junctions (error " << ::GetLastError() << ")";
  }

  // Neither entered nor, leading to a folder, taken for an archive.
  EXPECT_EQ(Scan(root / "tree"), std::vector<std::string>{root / "tree/a/one.grp"});
}

TEST(ScanFolderWindowsTest, NeverEntersASymbolicLinkToAFolderButListsOneToAFile) {
  ScratchFolder root;
  root.AddFile("tree/a/one.grp");
  root.AddFile("target.grp");
  if (!MakeSymbolicLink(root / "tree/a/loop", root / "tree", true) ||
      !MakeSymbolicLink(root / "tree/dir.grp", root / "tree/a", true) ||
      !MakeSymbolicLink(root / "tree/link.grp", root / "target.grp", false)) {
    GTEST_SKIP() << "this system makes no symbolic links for this user (error " << ::GetLastError()
                 << "; Wine makes none at all)";
  }

  const std::vector<std::string> expected = {root / "tree/link.grp", root / "tree/a/one.grp"};
  EXPECT_EQ(Scan(root / "tree"), expected);
}

// Between its listing and its opening, a folder is replaced by a junction
// to somewhere outside the tree: the search does not follow it.
TEST(ScanFolderWindowsTest, AFolderSwappedForAJunctionWhileSearchedIsNotFollowed) {
  ScratchFolder root;
  root.AddFile("tree/a/inside.grp");
  root.AddFolder("tree/b");
  root.AddFile("outside/secret.grp");
  bool swapped = false;

  const std::vector<std::string> paths = Scan(root / "tree", [&](std::string_view folder) {
    if (folder != root / "tree/b") return;
    swapped = ::RemoveDirectoryW(platform::WidePath(root / "tree/b").c_str()) != 0 &&
              MakeJunction(root / "tree/b", root / "outside");
  });

  if (!swapped) GTEST_SKIP() << "this system makes no junctions (error " << ::GetLastError() << ")";
  EXPECT_EQ(paths, std::vector<std::string>{root / "tree/a/inside.grp"});
}

// A folder held open for the search can be neither renamed nor removed, so
// the path its listing goes through keeps naming the folder that was opened
// (Windows also keeps the folders above an open one from being renamed).
TEST(ScanFolderWindowsTest, AFolderBeingSearchedCannotBeRenamed) {
  ScratchFolder root;
  root.AddFile("tree/a/x.grp");
  bool moved = false;

  const std::vector<std::string> paths = Scan(root / "tree", [&](std::string_view folder) {
    if (folder != root / "tree/a") return;
    // "tree" is held open now.
    moved = ::MoveFileW(platform::WidePath(root / "tree").c_str(), platform::WidePath(root / "moved").c_str()) != 0;
  });

  EXPECT_FALSE(moved) << "a folder being searched was renamed";
  EXPECT_EQ(paths, std::vector<std::string>{root / "tree/a/x.grp"});
}

TEST(ScanFolderWindowsTest, AFolderEndingInABackslashGetsNoSecondSeparator) {
  ScratchFolder root;
  root.AddFile("x.grp");

  EXPECT_EQ(Scan(root.path() + "\\"), std::vector<std::string>{root.path() + "\\x.grp"});
}

}  // namespace
}  // namespace pallimor
