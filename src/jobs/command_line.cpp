#include "jobs/command_line.h"

#include <unistd.h>

#include <algorithm>
#include <array>

namespace pallimor {
namespace {

constexpr char kQuote = '"';
constexpr char kSpace = ' ';

// Reads the raw command line byte by byte, as the Windows entry sees it.
class CommandLineReader {
 public:
  explicit CommandLineReader(std::string_view line) : line_(line) {}

  bool AtEnd() const { return at_ >= line_.size(); }

  void SkipProgramName() {
    if (!AtEnd() && line_[at_] == kQuote) {
      ++at_;
      SkipPast(kQuote);
    } else {
      at_ = std::min(line_.find(kSpace, at_), line_.size());
    }
  }

  void SkipSpaces() {
    while (!AtEnd() && line_[at_] == kSpace) ++at_;
  }

  std::string_view NextArgument() {
    if (line_[at_] == kQuote) {
      const std::size_t start = ++at_;
      const std::size_t end = std::min(line_.find(kQuote, start), line_.size());
      at_ = std::min(end + 1, line_.size());
      return line_.substr(start, end - start);
    }
    const std::size_t start = at_;
    at_ = std::min(line_.find(kSpace, start), line_.size());
    return line_.substr(start, at_ - start);
  }

 private:
  void SkipPast(char c) { at_ = std::min(line_.find(c, at_), line_.size() - 1) + 1; }

  std::string_view line_;
  std::size_t at_ = 0;
};

}  // namespace

AppendTally ParseCommandLine(std::string_view rawCommandLine, PendingList& list) {
  list.Clear();
  AppendTally tally;
  CommandLineReader reader(rawCommandLine);
  reader.SkipProgramName();
  reader.SkipSpaces();
  while (!reader.AtEnd()) {
    tally.Count(list.Append(reader.NextArgument()));
    reader.SkipSpaces();
  }
  return tally;
}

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
