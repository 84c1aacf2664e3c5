/*
 * Decides from a folder's listing whether an unpack may fill it, and tells whether bytes are
 * well-formed UTF-8; the two functions share no state. The folder check changes nothing on disk
 * and answers through both its result and `replaces`. It reads the names to the end, since a
 * refusal gives their count.
 */
#include "pack/unpack_folder.h"

#include "archive/problem.h"
#include "platform/file_system.h"
#include "platform/listing.h"
#include "platform/system_error.h"

namespace pallimor::pack {

std::optional<PackFailure> CheckUnpackFolder(const std::string& folder, bool force, bool& replaces) {
  replaces = false;
  platform::PathType type = platform::PathType::kMissing;
  // A path known not to be a folder passes here, left for the caller's MakeFolder to refuse. A
  // failed status goes on, so that opening the folder supplies the error.
  if (platform::StatusOf(folder.c_str(), type) == 0 && type != platform::PathType::kFolder) return std::nullopt;
  const platform::OpenFolder opened = platform::OpenFolder::Open(folder);
  platform::FolderListing listing(opened, folder);
  if (!listing.is_open()) {
    const int error = opened.is_open() ? listing.error() : opened.error();
    return PackFailure{{Problem::kReadFailed, error}, folder + ": cannot be read: " + SystemReason(error)};
  }
  std::string first;
  std::size_t count = 0;
  while (listing.Next()) {
    const std::string_view name = listing.name();
    if (name == "." || name == "..") continue;
    if (count == 0 || name < first) first = name;
    ++count;
  }
  if (count == 0) return std::nullopt;
  // Set before `force` is looked at, so a forced unpack also learns that files were there.
  replaces = true;
  if (force) return std::nullopt;
  std::string message = folder + ": holds " + first;
  if (count > 1) message += " and " + std::to_string(count - 1) + " other name(s)";
  message += ", which this unpack did not make";
  return PackFailure{{Problem::kWouldReplace, 0}, std::move(message)};
}

bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t more = 0;
    unsigned minimum = 0;
    unsigned value = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) more = 1, minimum = 0x80, value = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) more = 2, minimum = 0x800, value = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) more = 3, minimum = 0x10000, value = c & 0x07;
    else return false;
    if (text.size() - i <= more) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    // E3 81 82 gives 3, then 0xC1, then 0x3042, and passes; E0 80 80 gives 0, below the 0x800
    // minimum for three bytes, and is refused.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += more + 1;
  }
  return true;
}

}  // namespace pallimor::pack
