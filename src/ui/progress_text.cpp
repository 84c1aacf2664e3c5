/*
 * Formats into the caller's buffer, which must outlive the returned view.
 */
#include "ui/progress_text.h"

#include <cstdio>

#include "ui/ui_texts.h"

namespace pallimor::ui {

std::string_view ProgressText(ProgressWord word, ProgressTextBuffer& buffer) {
  if (word.IsAnalysing()) return kProgressAnalysingText;
  // Image 7 of 12 gives "(007/012)"; two five-digit numbers take 13 characters and the terminator,
  // which still fits in 16.
  const int length = std::snprintf(buffer.data(), buffer.size(), "(%03u/%03u)", word.imageNumber(), word.imageCount());
  return std::string_view(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace pallimor::ui
