#pragma once
// Filling the pending list from folders and dropped paths.

#include <span>
#include <string>
#include <string_view>

#include "jobs/pending_list.h"

namespace pallimor {

// Dropped paths longer than this are refused: the platform would have cut
// them, naming some other file.
inline constexpr std::size_t kMaxDroppedPathBytes = 258;

// Appends every archive found below `folder` (ScanFolder); archives whose
// paths are too long, or that no longer fit the list, count as dropped.
AppendTally AppendFolder(std::string_view folder, PendingList& list);

// Each path in order: a folder is searched, any other path is appended; a
// path that cannot be examined is searched as a folder (so a missing path
// adds nothing).
AppendTally AppendDropped(std::span<const std::string> paths, PendingList& list);

}  // namespace pallimor
