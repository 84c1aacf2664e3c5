/*
 * Builds the whole archive in memory before the output file is touched: RunPack lets the Packer
 * fill an ArchiveWriter, and only when that succeeded does a FileReplacer get the writer's bytes.
 * The stop token goes to both steps, and a stop in either ends in kExitInterrupted, while other
 * failures end in kExitFailure.
 */
#include "cli/pack_command.h"

#include <memory>

#include "archive/archive_writer.h"
#include "archive/problem.h"
#include "output/replace_file.h"
#include "pack/packer.h"

namespace pallimor::cli {

int RunPack(const PackSettings& settings, Console& console, std::stop_token stop) {
  const auto refuse = [&console](const std::string& message) {
    console.Error(message + "; no archive written");
    return kExitFailure;
  };
  const std::unique_ptr<pack::Packer> packer = pack::Packer::Create();
  if (!packer) return refuse(settings.folder + ": out of memory");
  ArchiveWriter writer;
  if (const auto failure = packer->Pack(settings.folder, writer, stop)) {
    // The value refuse returns is dropped here, because it is kExitFailure even when the problem
    // is a stop.
    refuse(failure->message);
    return failure->failure.problem == Problem::kStopped ? kExitInterrupted : kExitFailure;
  }

  const std::string output = settings.output.empty() ? pack::DefaultArchivePath(settings.folder) : settings.output;
  FileReplacer replacer;
  const ReplaceResult replaced = replacer.Replace(output.c_str(), writer.bytes(), stop);
  if (replaced.outcome == ReplaceOutcome::kStopped) {
    refuse(output + ": stopped; nothing written");
    return kExitInterrupted;
  }
  if (replaced.outcome != ReplaceOutcome::kReplaced) {
    return refuse(output + ": cannot be written: " + SystemReason(replaced.error));
  }
  console.Result(output + ": " + std::to_string(writer.count()) + " image(s), " + std::to_string(writer.bytes().size()) +
                 " bytes");
  return kExitSuccess;
}

}  // namespace pallimor::cli
