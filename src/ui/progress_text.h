#pragma once
// The text of the progress box for a progress word: "(解析中)" while the index
// is built (low 16 bits all set), otherwise "(%03d/%03d)" with the image
// number (low 16 bits) and the image count (high 16 bits).

#include <array>
#include <cstdint>
#include <string_view>

#include "archive/progress_word.h"

namespace pallimor::ui {

using ProgressTextBuffer = std::array<char, 16>;

std::string_view ProgressText(ProgressWord word, ProgressTextBuffer& buffer);

}  // namespace pallimor::ui
