#pragma once
// grpconv pack [-o FILE] FOLDER: builds an archive from a folder that
// `grpconv unpack` made (its archive.json and the images it names, edited or
// not), or from a folder of PNG and BMP files without a manifest.

#include <stop_token>
#include <string>

#include "cli/console.h"
#include "cli/exit_status.h"

namespace pallimor::cli {

struct PackSettings {
  std::string folder;
  std::string output;  // empty: FOLDER.GRP beside the folder
};

// kExitSuccess when the archive was written; kExitInterrupted when a stop
// request ended the work; kExitFailure otherwise. In both of the latter a
// message says why and no archive (nor any temporary) is left.
int RunPack(const PackSettings& settings, Console& console, std::stop_token stop);

}  // namespace pallimor::cli
