/*
 * Parses the command line, prints what the parser had to say and hands over to the command chosen.
 * Each command gets a Console of its own on the caller's streams, and its result becomes the exit
 * status.
 */
#include "cli/grpconv.h"

#include <sstream>
#include <string>

#include "cli/console.h"
#include "cli/convert_command.h"
#include "cli/info_command.h"
#include "cli/options.h"

namespace pallimor::cli {

namespace {
void Flush(const std::ostringstream& text, std::FILE* to) {
  const std::string bytes = text.str();
  std::fwrite(bytes.data(), 1, bytes.size(), to);
  std::fflush(to);
}
}  // namespace

int RunGrpconv(int argc, const char* const* argv, Streams streams, std::stop_token stop) {
  std::ostringstream helpText;
  std::ostringstream usageErrors;
  const ParsedArguments parsed = ParseArguments(argc, argv, helpText, usageErrors);
  // Both texts go out before a command starts, so they stand ahead of its messages.
  Flush(helpText, streams.out);
  Flush(usageErrors, streams.err);

  switch (parsed.command) {
    case Command::kExit:
      return parsed.exitCode;
    case Command::kInfo: {
      Console console(streams.out, streams.err, false);
      return RunInfo(parsed.settings.paths, parsed.json ? InfoForm::kJson : InfoForm::kTable, console);
    }
    case Command::kPack: {
      Console console(streams.out, streams.err, false);
      return RunPack(parsed.pack, console, stop);
    }
    case Command::kUnpack: {
      Console console(streams.out, streams.err, false);
      return RunUnpack(parsed.unpack, console, stop);
    }
    case Command::kConvert: {
      // Only conversion may draw the progress bar; the other commands pass false for it.
      Console console(streams.out, streams.err, streams.errIsTerminal && !parsed.settings.quiet, streams.errClearsLines);
      return RunConvert(parsed.settings, console, stop);
    }
  }
  // Reached only when no case above matched the command.
  return kExitFailure;
}

}  // namespace pallimor::cli
