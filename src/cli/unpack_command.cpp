#include "cli/unpack_command.h"

#include <memory>

#include "archive/problem.h"
#include "cli/archive_list.h"
#include "cli/output_tree.h"
#include "cli/problem_lines.h"
#include "pack/unpacker.h"
#include "platform/file_system.h"

namespace pallimor::cli {

namespace {

// For a second archive of one base name: whether --tree would have given it
// a folder of its own, as it does when the two were found in different
// folders of a folder argument.
bool TreeKeepsApart(const ArchiveList& list, std::size_t index) {
  for (std::size_t k = 0; k < index; ++k) {
    if (list.baseNames[k] == list.baseNames[index]) return list.subfolders[k] != list.subfolders[index];
  }
  return false;
}

}  // namespace

int RunUnpack(const UnpackSettings& settings, Console& console, std::stop_token stop) {
  if (!settings.outputDirectory.empty()) {
    // Made with the folders above it, as a conversion makes its output folder.
    if (const int error = platform::MakeFolders(settings.outputDirectory); error != 0) {
      console.Error(settings.outputDirectory + ": cannot be made: " + SystemReason(error));
      return kExitFailure;
    }
  }
  const std::unique_ptr<pack::Unpacker> unpacker = pack::Unpacker::Create(settings.outputDirectory);
  if (!unpacker) {
    console.Error("out of memory");
    return kExitFailure;
  }
  // Each archive's folders below a folder argument are found whether or not
  // --tree is given: without it they name the option in a refusal.
  const ArchiveList list = CollectArchives(settings.archives, true, console);
  std::unique_ptr<OutputTree> tree;
  if (settings.tree) {
    tree = std::make_unique<OutputTree>(settings.outputDirectory);
    if (tree->error() != 0) {
      console.Error("cannot open the output folder " + settings.outputDirectory + ": " + SystemReason(tree->error()));
      return kExitFailure;
    }
  }
  ProblemLines lines(console);
  std::size_t failures = list.failed ? 1 : 0;
  for (std::size_t index = 0; index < list.paths.size(); ++index) {
    if (stop.stop_requested()) break;
    const std::string& archive = list.paths[index];
    const std::string& subfolder = settings.tree ? list.subfolders[index] : std::string();
    if (!subfolder.empty()) {
      // Never through a link: nothing is written outside the output folder.
      if (const std::optional<Failure> failure = tree->MakeFolders(subfolder)) {
        console.Error(archive + ": " + std::string(Describe(failure->problem)) + " " + settings.outputDirectory +
                      subfolder + ": " + DescribeFolderError(failure->systemError));
        ++failures;
        continue;
      }
    }
    unpacker->SetSubfolder(subfolder);
    lines.Begin(archive);
    pack::UnpackedArchive done;
    if (const auto failure = unpacker->Unpack(archive, settings.force, lines, stop, done)) {
      std::string message = failure->message;
      if (failure->failure.problem == Problem::kWouldReplace) message += " (--force writes over it)";
      if (failure->failure.problem == Problem::kSameFolderTwice && !settings.tree && TreeKeepsApart(list, index)) {
        message += " (--tree gives each its folder below the output folder)";
      }
      console.Error(message);
      if (failure->failure != Problem::kStopped) ++failures;
    } else if (!done.folder.empty()) {
      console.Result(archive + ": " + std::to_string(done.images) + " image(s) unpacked to " + done.folder +
                     (done.replaced ? ", replacing what it held" : ""));
    }
  }
  if (stop.stop_requested()) {
    console.Error("interrupted; every file written is complete, the rest were not unpacked");
    return kExitInterrupted;
  }
  return failures + lines.failures() == 0 ? kExitSuccess : kExitFailure;
}

}  // namespace pallimor::cli
