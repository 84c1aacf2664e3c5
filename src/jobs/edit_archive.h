#pragma once
// The two jobs that make an archive editable and put it back, as the
// desktop program runs them on its worker: unpacking an archive into a
// folder of PNG files and archive.json, and packing such a folder into an
// archive beside it. They do what grpconv unpack and grpconv pack do, and a
// refusal is grpconv's own line, naming the file or field at fault.

#include <optional>
#include <stop_token>
#include <string>

#include "archive/problem.h"
#include "pack/archive_output.h"
#include "pack/packer.h"
#include "pack/unpacker.h"

namespace pallimor {

// Where unpacking `baseName` into `outputDirectory` (empty or ending in '/')
// puts its files: the folder BASE/ there, ending in the separator the
// unpacker's messages name it with ('\\' on Windows).
std::string UnpackFolder(const std::string& outputDirectory, const std::string& baseName);

// Unpacks the archive at `path` with `unpacker`, into UnpackFolder of its
// folder; a folder that holds files is written over only with `force` (the
// user agreed). Problems of single images go to `problems` and the rest goes on.
// Returns the line of the problem that left no complete folder: the archive
// refused or unreadable, its folder or archive.json not made (nullopt when
// it was unpacked, and when a stop request ended the work).
std::optional<std::string> UnpackArchive(pack::Unpacker& unpacker, const std::string& path, bool force,
                                         ProblemReceiver& problems, std::stop_token stop);

// Packs `folder` into `output`, replacing an archive there only with `force`
// (the user agreed) and only once the new archive is complete; outputs that
// are no regular file, or inside the folder, are refused as grpconv refuses
// them. Returns the line that tells why no archive was written
// (nullopt when it was, and when a stop request ended the work).
std::optional<std::string> PackFolder(pack::Packer& packer, const std::string& folder, const std::string& output,
                                      bool force, std::stop_token stop);

}  // namespace pallimor
