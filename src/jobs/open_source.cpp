#include "jobs/open_source.h"

#include <optional>

#include "output/base_name.h"

namespace pallimor {

bool OpenArchive(std::string_view path, std::size_t maxPathBytes, OpenedArchive& out) {
  if (path.size() > maxPathBytes) return false;
  FileSource file{std::string(path)};
  if (!file.IsOpen()) return false;
  out.file = std::move(file);
  out.baseName = BaseName(path);
  return true;
}

OpenResult OpenSource(JobWindows& windows, PendingList& list, bool fromList, OpenedArchive& out) {
  std::string chosen;
  std::size_t limit = kMaxListPathBytes;
  if (fromList) {
    chosen = list.currentEntry();
  } else {
    // Convert and View start afresh: whatever waited in the list is dropped,
    // also when the dialog is then cancelled.
    list.Clear();
    std::optional<std::string> answer = windows.AskOpenFile();
    if (!answer) return OpenResult::kNoFile;
    chosen = std::move(*answer);
    limit = kMaxDialogPathBytes;
  }
  if (!OpenArchive(chosen, limit, out)) {
    windows.ShowWarning(kCannotReadText, chosen);
    return OpenResult::kFailed;
  }
  return OpenResult::kOpened;
}

}  // namespace pallimor
