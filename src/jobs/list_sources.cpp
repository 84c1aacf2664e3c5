/*
 * Adds archives to the pending list behind what it already holds, tallying the entries added and
 * dropped.
 */
#include "jobs/list_sources.h"

#include "jobs/folder_scan.h"
#include "platform/file_system.h"

namespace pallimor {

AppendTally AppendFolder(std::string_view folder, PendingList& list) {
  AppendTally tally;
  const ScanReport report = ScanFolder(folder, [&](std::string_view path) {
    tally.Count(list.Append(path));
    // Goes on even when an append fails, so every further archive is still tallied.
    return true;
  }, {.maxPathBytes = kMaxEntryBytes});
  // A sub-folder with too long a path counts once, whatever it holds.
  tally.dropped += report.pathsTooLong;
  return tally;
}

AppendTally AppendDropped(std::span<const std::string> paths, PendingList& list) {
  AppendTally tally;
  for (const std::string& path : paths) {
    if (path.size() > kMaxDroppedPathBytes) {
      ++tally.dropped;
      continue;
    }
    platform::PathType type{};
    if (platform::StatusOf(path.c_str(), type) == 0 && type == platform::PathType::kOther) {
      tally.Count(list.Append(path));
      continue;
    }
    const AppendTally found = AppendFolder(path, list);
    tally.added += found.added;
    tally.dropped += found.dropped;
  }
  return tally;
}

}  // namespace pallimor
