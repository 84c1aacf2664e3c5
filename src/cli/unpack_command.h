#pragma once
// grpconv unpack [-o DIR] [--tree] ARCHIVE...: for each archive, the folder
// DIR/BASE/ with one PNG file per image, made as --format png makes them,
// and archive.json with everything else of the archive that packing needs
// to rebuild it byte for byte. A folder argument is searched for archives as
// a conversion searches it; with --tree, an archive found in it goes to
// DIR/FOLDERS/BASE/, FOLDERS being its folders below the argument, as a
// conversion's --tree places its files.

#include <stop_token>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/exit_status.h"

namespace pallimor::cli {

struct UnpackSettings {
  std::vector<std::string> archives;
  std::string outputDirectory;  // empty (the current directory) or ending in a separator
  bool force = false;           // a folder that holds files is written into
  bool tree = false;            // archives found in a folder keep their folders below the output folder
};

// kExitSuccess when every image of every archive was unpacked; kExitFailure
// when something was skipped or could not be written (reported as in a
// conversion); kExitInterrupted when a stop request ended the work.
int RunUnpack(const UnpackSettings& settings, Console& console, std::stop_token stop);

}  // namespace pallimor::cli
