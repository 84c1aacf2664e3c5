#include "cli/pack_command.h"

#include <memory>
#include <vector>

#include "archive/problem_text.h"
#include "archive/archive_writer.h"
#include "archive/problem.h"
#include "pack/archive_output.h"
#include "pack/packer.h"

namespace pallimor::cli {

int RunPack(const PackSettings& settings, Console& console, std::stop_token stop) {
  const auto refuse = [&console](const pack::PackFailure& failure) {
    std::string line = failure.message;
    if (failure.failure.problem == Problem::kWouldReplace) line += " (--force replaces it)";
    if (failure.failure.problem == Problem::kPackColourNotInPalette) line += " (--remap maps such colours to the nearest)";
    console.Error(line + "; no archive written");
    return failure.failure.problem == Problem::kStopped ? kExitInterrupted : kExitFailure;
  };
  pack::ArchiveOutput output;
  if (const auto refused = pack::PlanArchiveOutput({settings.folder, settings.output, settings.force}, output)) {
    return refuse(*refused);
  }
  const std::unique_ptr<pack::Packer> packer = pack::Packer::Create();
  if (!packer) return refuse({{Problem::kOutOfMemory}, settings.folder + ": out of memory"});
  ArchiveWriter writer;
  std::vector<std::string> notes;
  const auto failure = packer->Pack(settings.folder, {settings.remap}, writer, notes, stop);
  for (const std::string& note : notes) console.Error(note);
  if (failure) return refuse(*failure);
  if (const auto failed = pack::WriteArchive(output, writer.bytes(), stop)) return refuse(*failed);
  console.Result(output.path + ": " + std::to_string(writer.count()) + " image(s), " +
                 GroupedNumber(writer.bytes().size()) + " bytes" + (output.replaces ? ", replaced" : ""));
  return kExitSuccess;
}

}  // namespace pallimor::cli
