#include "jobs/command_line.h"

#include <array>

#include "jobs/list_sources.h"
#include "platform/executable_path.h"
#include "platform/file_system.h"

namespace pallimor {

AppendTally AppendArguments(std::span<const char* const> argumentsAfterProgramName, PendingList& list) {
  list.Clear();
  AppendTally tally;
  for (const char* argument : argumentsAfterProgramName) {
    // A folder is searched as a dropped one; anything else, also a path that
    // cannot be examined, is opened as a file, so its warning names it.
    platform::PathType type{};
    if (platform::StatusOf(argument, type) == 0 && type == platform::PathType::kFolder) {
      const AppendTally found = AppendFolder(argument, list);
      tally.added += found.added;
      tally.dropped += found.dropped;
      continue;
    }
    tally.Count(list.Append(argument));
  }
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
