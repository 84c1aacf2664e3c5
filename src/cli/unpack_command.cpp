#include "cli/unpack_command.h"

#include <memory>

#include "archive/problem.h"
#include "cli/problem_lines.h"
#include "pack/unpacker.h"
#include "platform/file_system.h"

namespace pallimor::cli {

int RunUnpack(const UnpackSettings& settings, Console& console, std::stop_token stop) {
  if (!settings.outputDirectory.empty()) {
    if (const int error = platform::MakeFolder(settings.outputDirectory.c_str()); error != 0) {
      console.Error(settings.outputDirectory + ": cannot be made: " + SystemReason(error));
      return kExitFailure;
    }
  }
  const std::unique_ptr<pack::Unpacker> unpacker = pack::Unpacker::Create(settings.outputDirectory);
  if (!unpacker) {
    console.Error("out of memory");
    return kExitFailure;
  }
  ProblemLines lines(console);
  std::size_t failures = 0;
  for (const std::string& archive : settings.archives) {
    if (stop.stop_requested()) break;
    lines.Begin(archive);
    pack::UnpackedArchive done;
    if (const auto failure = unpacker->Unpack(archive, lines, stop, done)) {
      console.Error(failure->message);
      if (failure->failure != Problem::kStopped) ++failures;
    } else if (!done.folder.empty()) {
      console.Result(archive + ": " + std::to_string(done.images) + " image(s) unpacked to " + done.folder);
    }
  }
  if (stop.stop_requested()) {
    console.Error("interrupted; every file written is complete, the rest were not unpacked");
    return kExitInterrupted;
  }
  return failures + lines.failures() == 0 ? kExitSuccess : kExitFailure;
}

}  // namespace pallimor::cli
