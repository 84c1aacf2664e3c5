/*
 * Keeps one folder for the life of a ScratchFolder and fills, lists and empties it. Paths are held
 * as UTF-8 strings and go through FsPath at each file system call. The methods are const because
 * they change the disk, not the object.
 */
#include "support/scratch_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/files.h"
#include "support/system.h"

namespace pallimor::testkit {

namespace fs = std::filesystem;

// Throws when the folder cannot be made; the destructor then does not run.
ScratchFolder::ScratchFolder() : path_(MakeUniqueFolder(TemporaryDirectory() + "pallimor-test-")) {}

ScratchFolder::~ScratchFolder() {
  MakeRemovable(path_);
  // With an error code remove_all reports failure instead of throwing, which a destructor must not
  // do.
  std::error_code ignored;
  fs::remove_all(FsPath(path_), ignored);
}

std::string ScratchFolder::operator/(std::string_view relative) const {
  std::string path = path_ + kSeparator;
  for (const char c : relative) path.push_back(c == '/' ? kSeparator : c);
  return path;
}

std::vector<std::string> ScratchFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(FsPath(path_))) names.push_back(Utf8(entry.path().filename()));
  // Directory iteration has no set order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ScratchFolder::AddFile(std::string_view relative, std::string_view contents) const {
  const std::string full = *this / relative;
  fs::create_directories(FsPath(full).parent_path());
  std::ofstream(FsPath(full), std::ios::binary) << contents;
  return full;
}

std::string ScratchFolder::AddFile(std::string_view relative, const std::vector<std::uint8_t>& contents) const {
  // The length is passed along, so zero bytes in the contents are kept.
  return AddFile(relative, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

void ScratchFolder::Clear() const {
  MakeRemovable(path_);
  // Unlike the destructor, this throws when an entry cannot be removed.
  for (const auto& entry : fs::directory_iterator(FsPath(path_))) fs::remove_all(entry.path());
}

std::string ScratchFolder::AddFolder(std::string_view relative) const {
  const std::string full = *this / relative;
  fs::create_directories(FsPath(full));
  return full;
}

}  // namespace pallimor::testkit
