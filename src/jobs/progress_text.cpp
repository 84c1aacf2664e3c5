#include "jobs/progress_text.h"

#include <cstdio>

#include "jobs/job_windows.h"

namespace pallimor {

std::string_view ProgressText(std::uint32_t word, ProgressTextBuffer& buffer) {
  const unsigned number = word & 0xFFFFu;
  const unsigned count = word >> 16;
  if (number == 0xFFFFu) return kProgressAnalysingText;
  const int length = std::snprintf(buffer.data(), buffer.size(), "(%03u/%03u)", number, count);
  return std::string_view(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace pallimor
