/*
 * Turns a job's origin into an open archive. OpenSource picks the path, from the list's current
 * entry or the dialog's answer, together with the byte limit for that origin, and OpenArchive
 * checks and opens it. A list job needs TakeNext called first, since that is what fills the
 * current entry.
 */
#include "jobs/open_source.h"

#include "output/base_name.h"
#include "platform/system_error.h"

namespace pallimor {

std::optional<Failure> OpenArchive(std::string_view path, std::size_t maxPathBytes, OpenedArchive& out) {
  if (path.size() > maxPathBytes) return Failure{Problem::kReadFailed, platform::kNameTooLong};
  FileSource file{std::string(path)};
  if (!file.IsOpen()) return Failure{Problem::kReadFailed, file.openError()};
  out.file = std::move(file);
  out.baseName = BaseName(path);
  out.path = std::string(path);
  return std::nullopt;
}

OpenedSource OpenSource(JobEvents& events, PendingList& list, JobOrigin origin) {
  std::string chosen;
  std::size_t limit = kMaxListPathBytes;
  if (origin == JobOrigin::kList) {
    // Copied, because currentEntry is a view of the list's own buffer, which the next TakeNext
    // overwrites.
    chosen = list.currentEntry();
  } else {
    // Convert and View start afresh: whatever waited in the list is dropped,
    // also when the dialog is then cancelled.
    list.Clear();
    std::optional<std::string> answer = events.AskArchive();
    if (!answer) return {};
    chosen = std::move(*answer);
    limit = kMaxDialogPathBytes;
  }
  OpenedSource source;
  OpenedArchive opened;
  source.problem = OpenArchive(chosen, limit, opened);
  if (source.problem) {
    events.CannotRead(chosen);
  } else {
    source.archive = std::move(opened);
  }
  return source;
}

}  // namespace pallimor
