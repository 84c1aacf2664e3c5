// ParseCommandLine on arbitrary raw command lines, against arguments split
// here by the rules of the Windows entry, then every entry taken back from
// the list in order.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "jobs/command_line.h"
#include "jobs/pending_list.h"
#include "list_model.h"

namespace {

// The program name is skipped (to its closing quote when it starts with
// one, else to the first space); then each argument is a quoted run up to
// the next quote or the end, or an unquoted run up to the next space. Only
// the space separates.
std::vector<std::string_view> SplitArguments(std::string_view line) {
  std::size_t at = 0;
  auto skipTo = [&](char c) {
    while (at < line.size() && line[at] != c) ++at;
  };
  if (!line.empty() && line[0] == '"') {
    ++at;
    skipTo('"');
    if (at < line.size()) ++at;
  } else {
    skipTo(' ');
  }
  std::vector<std::string_view> arguments;
  for (;;) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at == line.size()) return arguments;
    const bool quoted = line[at] == '"';
    if (quoted) ++at;
    const std::size_t start = at;
    skipTo(quoted ? '"' : ' ');
    arguments.push_back(line.substr(start, at - start));
    if (quoted && at < line.size()) ++at;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::unique_ptr<pallimor::PendingList> list = pallimor::PendingList::Create();
  FUZZ_CHECK(list != nullptr);
  // Taken entries stay in the list until its end is reached.
  list->Append("left over from an earlier batch");
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  const pallimor::AppendTally tally = pallimor::ParseCommandLine(line, *list);

  pallimor::fuzzing::ListModel model;
  const std::vector<std::string_view> arguments = SplitArguments(line);
  std::size_t added = 0;
  for (std::string_view argument : arguments) added += model.Append(argument) ? 1 : 0;
  FUZZ_CHECK(tally.added == added);
  FUZZ_CHECK(tally.added + tally.dropped == arguments.size());
  model.CheckSame(*list);
  for (;;) {
    const auto taken = list->TakeNext();
    const auto expected = model.TakeNext();
    FUZZ_CHECK(taken.has_value() == expected.has_value());
    if (!taken) break;
    FUZZ_CHECK(*taken == *expected);
  }
  model.CheckSame(*list);
  FUZZ_CHECK(list->cursor() == 0 && list->Empty());
  return 0;
}
