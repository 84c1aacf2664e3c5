#include "cli/problem_lines.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <span>

#include "platform/system_error.h"

namespace pallimor::cli {

namespace {

// Problems raised after the image reached the renderer.
bool CostsAWrittenImage(Problem problem) {
  return ConcernsOutputFile(problem) || problem == Problem::kCompositeTooLarge || problem == Problem::kEmptyPng;
}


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

std::string_view ProblemLines::Number(int value) {
  const int length = std::snprintf(number_.data(), number_.size(), "%d", value);
  return {number_.data(), length < 0 ? 0 : static_cast<std::size_t>(length)};
}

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
  // Built in full, however long the paths: a line is never cut before its
  // reason. line_ keeps its room from line to line.
  line_.clear();
  const auto add = [&](std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts) line_.append(part);
  };
  if (ConcernsOutputFile(report.problem)) {
    // An empty output folder is the current one.
    const std::string_view file = report.path.empty() ? std::string_view("./") : report.path;
    add({file, ": ", what, colon, reason, " (image ", Number(report.imageNumber), " of ", archive_, ")"});
  } else if (report.imageNumber >= 0) {
    add({archive_, ": image ", Number(report.imageNumber), ": ", what, colon, reason});
  } else {
    add({archive_, ": ", what, colon, reason});
  }
  const std::string_view text = line_;

  if (!IsFailure(report.problem)) {
    console_.Warning(text);
    return;
  }
  console_.Error(text);
  ++failures_;
  if (CostsAWrittenImage(report.problem)) ++imagesNotWritten_;
}

}  // namespace pallimor::cli
