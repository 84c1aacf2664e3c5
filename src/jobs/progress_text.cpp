/*
 * Turns a progress word into display text; apart from the analysing text, the view points into the
 * caller's buffer, as in (007/042).
 */
#include "jobs/progress_text.h"

#include <cstdio>

#include "jobs/job_windows.h"

namespace pallimor {

std::string_view ProgressText(ProgressWord word, ProgressTextBuffer& buffer) {
  if (word.IsAnalysing()) return kProgressAnalysingText;
  const int length = std::snprintf(buffer.data(), buffer.size(), "(%03u/%03u)", word.imageNumber(), word.imageCount());
  return std::string_view(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace pallimor
