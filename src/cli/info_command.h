#pragma once
// grpconv info: each archive's layout and image count and, per image, its
// width, height, chunk offset and length, and whether its palette has partly
// transparent colours (alpha 1 to 126).

#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/exit_status.h"

namespace pallimor::cli {

// kExitSuccess when every archive could be read and recognised, kExitFailure
// otherwise.
int RunInfo(const std::vector<std::string>& paths, Console& console);

}  // namespace pallimor::cli
