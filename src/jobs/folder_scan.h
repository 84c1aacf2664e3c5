#pragma once
// The recursive search for archives below a folder: the folder's own
// "*.GRP" files (any letter case) first, names in byte order, then its
// sub-folders depth-first, also in byte order. Folders whose names begin with
// a full stop are never entered and symbolic links to folders (on Windows
// every reparse point: junctions too) are never followed, so a link loop
// cannot trap the search.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace pallimor {

struct ScanReport {
  std::size_t pathsTooLong = 0;       // paths over ScanOptions::maxPathBytes, skipped
  std::size_t unreadableFolders = 0;  // folders that could not be listed
};

enum class ScanSkip : std::uint8_t {
  kPathTooLong,       // past maxPathBytes: an archive not reported, or a folder not entered
  kUnreadableFolder,  // could not be opened or listed (its listing may have broken off)
};

struct ScanOptions {
  // Longer paths are skipped and counted: the desktop program's list holds
  // entries of kMaxEntryBytes. Unlimited by default: the system alone then
  // refuses a path it cannot take, as an unreadable folder.
  std::size_t maxPathBytes = SIZE_MAX;
  // Called with each path left out, why, and the system's error (0 for a
  // path over maxPathBytes).
  std::function<void(std::string_view path, ScanSkip why, int systemError)> skipped = {};
  // Called with a sub-folder's path just before it is opened (tests change
  // the tree there).
  std::function<void(std::string_view path)> entering = {};
};

// Calls `found` with the full path (folder + "/" + name, no second "/" when
// the folder already ends in one) of every archive; the search stops early
// when `found` returns false. An archive is any entry that is not a folder,
// links included, whose name ends in ".grp" in any letter case. Memory holds
// one folder's names and the sub-folder names still to visit on the way
// down, never the whole tree.
// Each sub-folder is opened below its parent, which is held open, and
// without following a link, and each entry's type is taken from the open
// parent (platform/listing.h): a folder swapped for a link while the search
// runs is not followed.
ScanReport ScanFolder(std::string_view folder, const std::function<bool(std::string_view path)>& found,
                      const ScanOptions& options = {});

}  // namespace pallimor
