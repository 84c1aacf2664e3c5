/*
 * Fills the pending list from the argument array and cuts a path down to its folder as an owned
 * string.
 */
#include "jobs/command_line.h"

#include <array>

#include "platform/executable_path.h"

namespace pallimor {

AppendTally AppendArguments(std::span<const char* const> argumentsAfterProgramName, PendingList& list) {
  list.Clear();
  AppendTally tally;
  for (const char* argument : argumentsAfterProgramName) tally.Count(list.Append(argument));
  return tally;
}

std::string ProgramDirectory(std::string_view executablePath) {
  const std::size_t last = executablePath.find_last_of("/\\:");
  if (last == std::string_view::npos) return {};
  // Keeps the separator: in "/opt/p/app" it sits at 6, so seven characters give "/opt/p/".
  return std::string(executablePath.substr(0, last + 1));
}

std::string ReadProgramDirectory() {
  std::array<char, 4096> path{};
  return ProgramDirectory(platform::ExecutablePath(path));
}

}  // namespace pallimor
