#pragma once
// Opening the archive of a job: from the current list entry or from the
// open-file dialog, with its base name.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "archive/byte_source.h"
#include "jobs/list_limits.h"
#include "archive/problem.h"
#include "jobs/job_events.h"
#include "jobs/job_mode.h"
#include "jobs/pending_list.h"

namespace pallimor {

// Longest paths opened (jobs/list_limits.h): kMaxListPathBytes of a list
// entry, kMaxDialogPathBytes of a dialog choice. A longer path is refused
// like an unreadable file rather than cut, which would open some other file.

struct OpenedArchive {
  FileSource file;       // open for reading, positioned at its start
  std::string baseName;  // the file name up to its first full stop, upper-cased
};

// Opens an existing regular file of at most `maxPathBytes` bytes of path
// into `out`. When it cannot be read (`out` unchanged): kReadFailed with the
// system's reason (no such file, no permission, platform::kIsFolder for a
// folder, kNotRegularFile for a device or a pipe, kNameTooLong for a path
// over the limit).
std::optional<Failure> OpenArchive(std::string_view path, std::size_t maxPathBytes, OpenedArchive& out);

// What OpenSource came to. Neither member set: the dialog ended without a
// file.
struct OpenedSource {
  std::optional<OpenedArchive> archive;  // the archive, open
  std::optional<Failure> problem;        // why it could not be opened; CannotRead has been sent
};

// From the list's current entry, or (origin kDialog) from the open-file
// dialog after emptying the list. A file that cannot be opened is told to
// `events` as CannotRead with its path. Called on the user-interface thread.
OpenedSource OpenSource(JobEvents& events, PendingList& list, JobOrigin origin);

}  // namespace pallimor
