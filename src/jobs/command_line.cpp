#include "jobs/command_line.h"

#include <unistd.h>

#include <array>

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
  return std::string(executablePath.substr(0, last + 1));
}

std::string ReadProgramDirectory() {
  std::array<char, 4096> path{};
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  // A result that fills the buffer may have been cut.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  return ProgramDirectory(std::string_view(path.data(), static_cast<std::size_t>(length)));
}

}  // namespace pallimor
