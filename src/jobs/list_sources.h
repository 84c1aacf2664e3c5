#pragma once
// Filling the pending list from folders and dropped paths.

#include <span>
#include <string>
#include <string_view>

#include "jobs/pending_list.h"

namespace pallimor {

// Appends every archive found below `folder` (ScanFolder); archives whose
// paths are too long, or that no longer fit the list, count as dropped.
AppendTally AppendFolder(std::string_view folder, PendingList& list);

// Each path in order (one longer than kMaxDroppedPathBytes is refused: the
// platform would have cut it, naming some other file): a folder is searched, any other path is appended; a
// path that cannot be examined is searched as a folder (so a missing path
// adds nothing).
AppendTally AppendDropped(std::span<const std::string> paths, PendingList& list);

}  // namespace pallimor
