#pragma once
// grpconv info: each archive's layout and image count and, per image, its
// width, height, chunk offset and length, and whether its palette has partly
// transparent colours (alpha 1 to 126): as a table, or for scripts as one
// JSON document with the same facts.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/exit_status.h"

namespace pallimor::cli {

enum class InfoForm : std::uint8_t { kTable, kJson };

// kExitSuccess when every archive could be read and recognised,
// kExitFailure otherwise. Problems
// go to the error stream in either form; the JSON document names each
// archive's problem too.
int RunInfo(const std::vector<std::string>& paths, InfoForm form, Console& console);

}  // namespace pallimor::cli
