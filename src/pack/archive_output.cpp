/*
 * Settles where an archive goes and writes it there. PlanArchiveOutput only looks at the file
 * system and fills an ArchiveOutput; WriteArchive later takes that path, makes the folder and
 * hands the bytes to a FileReplacer. Refusals travel as a PackFailure, and an empty optional means
 * success.
 */
#include "pack/archive_output.h"

#include "archive/problem.h"
#include "output/replace_file.h"
#include "platform/file_system.h"
#include "platform/system_error.h"

namespace pallimor::pack {

namespace {

PackFailure Refuse(Problem problem, std::string message, int systemError = 0) {
  return PackFailure{{problem, systemError}, std::move(message)};
}

// True when the last part of the path gives no usable name: "a/.." and "/" do, "a.." does not. A
// path ending in a separator has an empty last part.
bool EndsInDots(const std::string& folder) {
  std::size_t start = folder.size();
  while (start > 0 && !platform::IsSeparator(folder[start - 1])) --start;
  const std::string last = folder.substr(start);
  return last.empty() || last == "." || last == "..";
}

}  // namespace

// "maps/" becomes "maps.GRP". The loops stop at one character, so a lone "/" is not trimmed to
// nothing. If the full path cannot be found, the folder's name is used as given.
std::string DefaultArchivePath(std::string folder) {
  while (folder.size() > 1 && platform::IsSeparator(folder.back())) folder.pop_back();
  // "pack ." names the archive after the folder, beside it, not "..GRP"
  // inside it.
  if (std::string full; EndsInDots(folder) && platform::FullPathOf(folder.c_str(), full) == 0) folder = full;
  while (folder.size() > 1 && platform::IsSeparator(folder.back())) folder.pop_back();
  return folder + ".GRP";
}

std::optional<PackFailure> PlanArchiveOutput(const PackRequest& request, ArchiveOutput& out) {
  out.path = request.output.empty() ? DefaultArchivePath(request.folder) : request.output;
  out.replaces = false;
  platform::FileKind kind = platform::FileKind::kMissing;
  if (const int error = platform::KindOf(out.path.c_str(), kind); error != 0) {
    return Refuse(Problem::kReadFailed, out.path + ": cannot be examined: " + SystemReason(error), error);
  }
  if (kind == platform::FileKind::kFolder) {
    return Refuse(Problem::kCannotWrite, out.path + ": cannot be written: " + SystemReason(platform::kIsFolder),
                  platform::kIsFolder);
  }
  if (kind == platform::FileKind::kSpecial) {
    return Refuse(Problem::kOutputNotRegular, out.path + ": " + std::string(Describe(Problem::kOutputNotRegular)));
  }
  // A bare file name has no parent part and lies in the current folder. A parent that does not
  // exist yet cannot be the folder being packed, so it passes here and WriteArchive makes it.
  const std::string parent(platform::ParentOf(out.path));
  const std::string folderOfOutput = parent.empty() ? "." : parent;
  platform::PathType parentType = platform::PathType::kMissing;
  if (platform::StatusOf(folderOfOutput.c_str(), parentType) == 0 && parentType == platform::PathType::kFolder) {
    bool same = false;
    if (platform::SameFolder(folderOfOutput.c_str(), request.folder.c_str(), same) == 0 && same) {
      return Refuse(Problem::kOutputInsideFolder,
                    out.path + ": inside the folder being packed (" + request.folder + "); write the archive elsewhere");
    }
  }
  if (kind == platform::FileKind::kRegular) {
    if (!request.force) return Refuse(Problem::kWouldReplace, out.path + ": already exists");
    out.replaces = true;
  }
  return std::nullopt;
}

std::optional<PackFailure> WriteArchive(const ArchiveOutput& out, std::span<const std::uint8_t> bytes, std::stop_token stop) {
  // This must come before the replacer runs, since Replace opens the target's folder and fails
  // when it cannot.
  if (const std::string_view parent = platform::ParentOf(out.path); !parent.empty()) {
    if (const int error = platform::MakeFolders(parent); error != 0) {
      return Refuse(Problem::kCannotMakeFolder, std::string(parent) + ": cannot be made: " + SystemReason(error), error);
    }
  }
  FileReplacer replacer;
  const ReplaceResult replaced = replacer.Replace(out.path.c_str(), bytes, stop);
  if (replaced.outcome == ReplaceOutcome::kStopped) return Refuse(Problem::kStopped, out.path + ": stopped; nothing written");
  if (replaced.outcome != ReplaceOutcome::kReplaced) {
    return Refuse(Problem::kCannotWrite, out.path + ": cannot be written: " + SystemReason(replaced.error), replaced.error);
  }
  return std::nullopt;
}

}  // namespace pallimor::pack
