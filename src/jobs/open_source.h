#pragma once
// Opening the archive of a job: from the current list entry or from the
// open-file dialog, with its base name.

#include <cstddef>
#include <string>
#include <string_view>

#include "archive/byte_source.h"
#include "jobs/job_windows.h"
#include "jobs/pending_list.h"

namespace pallimor {

// Longest paths opened (archive/limits.h): kMaxListPathBytes of a list
// entry, kMaxDialogPathBytes of a dialog choice. A longer path is refused
// like an unreadable file rather than cut, which would open some other file.

struct OpenedArchive {
  FileSource file;       // open for reading, positioned at its start
  std::string baseName;  // the file name up to its first full stop, upper-cased
};

// Opens an existing regular file of at most `maxPathBytes` bytes of path;
// false (and `out` unchanged) when it cannot be read: missing, a folder,
// no permission, or a path over the limit.
bool OpenArchive(std::string_view path, std::size_t maxPathBytes, OpenedArchive& out);

enum class OpenResult : int {
  kOpened = 0,
  kNoFile = 1,       // the dialog ended without a file
  kFailed = -1,      // the warning "ファイルが読めません。" has been shown and closed
};

// From the list's current entry, or (fromList false) from the open-file
// dialog after emptying the list. On failure shows the warning with the path
// as its caption. Called on the user-interface thread.
OpenResult OpenSource(JobWindows& windows, PendingList& list, bool fromList, OpenedArchive& out);

}  // namespace pallimor
