#pragma once
// The two jobs that make an archive editable and put it back, as the
// desktop program runs them on its worker: unpacking an archive into a
// folder of PNG files and archive.json, and packing such a folder into an
// archive beside it. They do what grpconv unpack and grpconv pack do, and a
// refusal is grpconv's own line, naming the file or field at fault.

#include <optional>
#include <stop_token>
#include <string>

#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/palette.h"
#include "archive/problem.h"
#include "archive/progress_word.h"
#include "output/png_writer.h"
#include "pack/packer.h"

namespace pallimor {

// Where unpacking `baseName` into `outputDirectory` (empty or ending in '/')
// puts its files: the folder BASE/ there.
std::string UnpackFolder(const std::string& outputDirectory, const std::string& baseName);

// Unpacks the archive open in `file` (read from `path`) into
// UnpackFolder(writer.directory(), baseName): each image as a PNG file
// through `writer`, then archive.json. Progress words as a conversion's;
// problems of single images go to `problems` and the rest goes on. Returns
// the line of the problem that left the folder without archive.json
// (nullopt when it was written, and when a stop request ended the work).
std::optional<std::string> UnpackArchive(ByteSource& file, const std::string& path, const std::string& baseName,
                                         ArchiveBuffers& buffers, Palette& palette, PngWriter& writer,
                                         ProgressReceiver& progress, ProblemReceiver& problems,
                                         std::stop_token stop);

// Packs `folder` into `output`, replacing it only once the new archive is
// complete. Returns the line that tells why no archive was written
// (nullopt when it was, and when a stop request ended the work).
std::optional<std::string> PackFolder(pack::Packer& packer, const std::string& folder, const std::string& output,
                                      std::stop_token stop);

}  // namespace pallimor
