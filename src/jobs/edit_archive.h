#pragma once
// The two jobs that make an archive editable and put it back, as the
// desktop program runs them on its worker: unpacking an archive into a
// folder of PNG files and archive.json, and packing such a folder into an
// archive beside it. They do what grpconv unpack and grpconv pack do, and a
// refusal is grpconv's own line, naming the file or field at fault.

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "archive/problem.h"
#include "archive/progress_word.h"
#include "pack/archive_output.h"
#include "pack/packer.h"
#include "pack/unpacker.h"

namespace pallimor {

// Where unpacking `baseName` into `outputDirectory` (empty or ending in a
// separator) puts its files: the folder BASE/ there, with the system's separator.
std::string UnpackFolder(const std::string& outputDirectory, const std::string& baseName);

// Unpacks the archive at `path` with `unpacker`, into UnpackFolder of its
// folder; a folder that holds files is written over only with `force` (the
// user agreed). Problems of single images go to `problems` and the rest goes
// on; `progress` (if not nullptr) is told each image as it is started.
// Returns the line of the problem that left no complete folder: the archive
// refused or unreadable, its folder or archive.json not made (nullopt when
// it was unpacked, and when a stop request ended the work).
std::optional<std::string> UnpackArchive(pack::Unpacker& unpacker, const std::string& path, bool force,
                                         ProblemReceiver& problems, ProgressReceiver* progress,
                                         std::stop_token stop);

// Packs `folder` into `output`, replacing an archive there only with `force`
// (the user agreed) and only once the new archive is complete; outputs that
// are no regular file, or inside the folder, are refused as grpconv refuses
// them. `progress` (if not nullptr) is told each image as it is started;
// `notes` gets grpconv's warnings of the pack, one line each (an image the
// manifest does not list, pixels remapped, and the like). Returns the line
// that tells why no archive was written (nullopt when it was, and when a
// stop request ended the work).
std::optional<std::string> PackFolder(pack::Packer& packer, const std::string& folder, const std::string& output,
                                      bool force, ProgressReceiver* progress, std::vector<std::string>& notes,
                                      std::stop_token stop);

}  // namespace pallimor
