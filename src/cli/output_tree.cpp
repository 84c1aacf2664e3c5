#include "cli/output_tree.h"

#include <cerrno>
#include <cstring>

namespace pallimor::cli {

OutputTree::OutputTree(const std::string& outputDirectory) : root_(FolderHandle::Open(outputDirectory.c_str())) {}

std::optional<Failure> OutputTree::MakeFolders(std::string_view relative) const {
  const int error = root_.Below(relative, MissingFolders::kMake).error();
  if (error == 0) return std::nullopt;
  return Failure{Problem::kCannotMakeFolder, error};
}

std::string DescribeFolderError(int error) {
  if (error == ELOOP) return "a symbolic link stands in its place, and links are never followed";
  return std::strerror(error);
}

}  // namespace pallimor::cli
