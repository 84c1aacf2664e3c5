#pragma once
// grpconv unpack [-o DIR] ARCHIVE...: for each archive, the folder
// DIR/BASE/ with one PNG file per image, made as --format png makes them,
// and archive.json with everything else of the archive that packing needs
// to rebuild it byte for byte.

#include <stop_token>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/exit_status.h"

namespace pallimor::cli {

struct UnpackSettings {
  std::vector<std::string> archives;
  std::string outputDirectory;  // empty (the current directory) or ending in '/'
};

// kExitSuccess when every image of every archive was unpacked; kExitFailure
// when something was skipped or could not be written (reported as in a
// conversion); kExitInterrupted when a stop request ended the work.
int RunUnpack(const UnpackSettings& settings, Console& console, std::stop_token stop);

}  // namespace pallimor::cli
