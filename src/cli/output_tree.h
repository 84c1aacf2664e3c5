#pragma once
// The folders of a --tree layout below the output folder. Each one is made
// or found a name at a time, relative to the descriptor of the folder above
// it, and never through a symbolic link (FolderHandle): a link planted where
// a folder belongs is refused, so nothing is written outside the output
// folder through it. The writers open the same folders the same way for
// every file they write. Shared by all of grpconv's workers; every call
// works on descriptors of its own.

#include <optional>
#include <string>
#include <string_view>

#include "archive/problem.h"
#include "platform/folder_handle.h"

namespace pallimor::cli {

class OutputTree {
 public:
  // Opens `outputDirectory` (empty: the current folder, else ending in '/').
  explicit OutputTree(const std::string& outputDirectory);

  // 0 when the output folder is open, else the system error of opening it.
  int error() const { return root_.error(); }

  // Makes the folders of `relative` ("a/b/") below the output folder where
  // they are missing. None when they all stand, else kCannotMakeFolder with
  // the system error (platform/system_error.h): kLinkInTheWay when a link
  // stands where a folder belongs, kNotFolder for another kind of file,
  // kInvalidName for a name "." or "..", kNameTooLong past the path limit.
  std::optional<Failure> MakeFolders(std::string_view relative) const;

 private:
  platform::FolderHandle root_;
};

// The reason for MakeFolders' system error, for a message.
std::string DescribeFolderError(int error);

}  // namespace pallimor::cli
