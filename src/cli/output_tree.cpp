/*
 * Opens the output folder once and makes or finds folders below that handle, turning a system
 * error into a Failure and, for messages, into words.
 */
#include "cli/output_tree.h"

#include "platform/system_error.h"

namespace pallimor::cli {

OutputTree::OutputTree(const std::string& outputDirectory) : root_(platform::FolderHandle::Open(outputDirectory.c_str())) {}

std::optional<Failure> OutputTree::MakeFolders(std::string_view relative) const {
  const int error = root_.Below(relative, platform::MissingFolders::kMake).error();
  if (error == 0) return std::nullopt;
  return Failure{Problem::kCannotMakeFolder, error};
}

std::string DescribeFolderError(int error) {
  // Tested first, because the system's own text would not explain the refusal.
  if (error == platform::kLinkInTheWay) return "a symbolic link stands in its place, and links are never followed";
  return SystemReason(error);
}

}  // namespace pallimor::cli
