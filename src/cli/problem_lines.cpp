#include "cli/problem_lines.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "platform/system_error.h"

namespace pallimor::cli {

namespace {

// Problems raised after the image reached the renderer.
bool CostsAWrittenImage(Problem problem) {
  return ConcernsOutputFile(problem) || problem == Problem::kCompositeTooLarge || problem == Problem::kEmptyPng;
}

int Length(std::string_view text) { return static_cast<int>(text.size()); }

// The writers open an output file's folders below the output folder without
// following links (FolderHandle): kLinkInTheWay (ELOOP) there means a link
// (on Windows also a junction) planted where a folder belongs, which the
// system's "Too many levels of symbolic links" does not tell. (A loop of links in the output folder's own path stops the
// run before any file: the folder cannot be made.)
std::string_view OutputFileReason(const ProblemReport& report, std::span<char> buffer) {
  if (report.systemError == platform::kLinkInTheWay) {
    return "a symbolic link stands where one of its folders belongs, and links are never followed";
  }
  return SystemReason(report.systemError, buffer);
}

}  // namespace

void ProblemLines::Begin(std::string_view archive) {
  archive_ = archive;
  failures_ = 0;
  imagesNotWritten_ = 0;
}

void ProblemLines::Report(const ProblemReport& report) {
  const std::string_view what = Describe(report.problem);
  // The system's reason, when it gave one, follows the problem: "cannot be
  // read: No such file or directory".
  const std::string_view reason = ConcernsOutputFile(report.problem) ? OutputFileReason(report, reason_)
                                                                    : SystemReason(report.systemError, reason_);
  const std::string_view colon = reason.empty() ? "" : ": ";
  int length = 0;
  if (ConcernsOutputFile(report.problem)) {
    // An empty output folder is the current one.
    const std::string_view file = report.path.empty() ? std::string_view("./") : report.path;
    length = std::snprintf(line_.data(), line_.size(), "%.*s: %.*s%.*s%.*s (image %d of %.*s)", Length(file),
                           file.data(), Length(what), what.data(), Length(colon), colon.data(), Length(reason),
                           reason.data(), report.imageNumber, Length(archive_), archive_.data());
  } else if (report.imageNumber >= 0) {
    length = std::snprintf(line_.data(), line_.size(), "%.*s: image %d: %.*s%.*s%.*s", Length(archive_),
                           archive_.data(), report.imageNumber, Length(what), what.data(), Length(colon),
                           colon.data(), Length(reason), reason.data());
  } else {
    length = std::snprintf(line_.data(), line_.size(), "%.*s: %.*s%.*s%.*s", Length(archive_), archive_.data(),
                           Length(what), what.data(), Length(colon), colon.data(), Length(reason), reason.data());
  }
  const std::string_view text(line_.data(), length < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), line_.size() - 1));

  if (!IsFailure(report.problem)) {
    console_.Warning(text);
    return;
  }
  console_.Error(text);
  ++failures_;
  if (CostsAWrittenImage(report.problem)) ++imagesNotWritten_;
}

}  // namespace pallimor::cli
