#pragma once
// Where a packed archive goes, and whether it may go there. The checks run
// before any image is read, so that a caller learns at once what packing
// would do: replace an archive (allowed only with `force`; grpconv's
// --force, the desktop program's question), or nothing it may do (a device
// or FIFO at the name, a name inside the folder being packed).
//
//   ArchiveOutput out;
//   if (auto refused = PlanArchiveOutput({folder, output, force}, out)) ...;  // refused->failure.problem
//   ... pack ...
//   if (auto failed = WriteArchive(out, bytes, stop)) ...;

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "pack/pack_failure.h"

namespace pallimor::pack {

struct PackRequest {
  std::string folder;
  std::string output;  // empty: FOLDER.GRP beside the folder, named after its real name
  bool force = false;  // an existing archive may be replaced
};

struct ArchiveOutput {
  std::string path;
  bool replaces = false;  // an archive is there now (and `force` was given)
};

// Decides the archive's path. Refused with kWouldReplace (an archive is there
// and no `force`), kOutputNotRegular (a device, FIFO, socket or folder is
// there), kOutputInsideFolder (its folder is the folder being packed), or
// kReadFailed (a look-up failed); the message names the path.
std::optional<PackFailure> PlanArchiveOutput(const PackRequest& request, ArchiveOutput& out);

// Writes `bytes` as the archive `out` names: its folder is made if missing,
// and the file appears whole or not at all.
std::optional<PackFailure> WriteArchive(const ArchiveOutput& out, std::span<const std::uint8_t> bytes, std::stop_token stop);

// Where a folder's archive goes when no path is given: FOLDER.GRP beside it;
// a folder named "." or ".." (or ending in one) is named by its real name.
std::string DefaultArchivePath(std::string folder);

}  // namespace pallimor::pack
