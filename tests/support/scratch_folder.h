#pragma once
// A fresh folder below the temporary directory (TMPDIR, or /tmp), removed
// with all it holds when the test ends. It is readable by every user, so
// that grpconv run as another user reaches what a test puts there; folders
// a test made read-only are made writable again to be removed, and symbolic
// links are removed, never followed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pallimor::testkit {

#if defined(_WIN32)
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // The folder as an output folder: ending in the system's separator.
  std::string directory() const { return path_ + kSeparator; }
  // `relative` below the folder, its '/' written as the system's separator,
  // as the programs write the paths they join.
  std::string operator/(std::string_view relative) const;
  // Every name directly in the folder, sorted.
  std::vector<std::string> Names() const;

  // Makes the file (and its folders) with the given contents.
  std::string AddFile(std::string_view relative, std::string_view contents = "x") const;
  std::string AddFile(std::string_view relative, const std::vector<std::uint8_t>& contents) const;
  std::string AddFolder(std::string_view relative) const;
  // Removes everything in the folder, which stays.
  void Clear() const;

 private:
  std::string path_;
};

}  // namespace pallimor::testkit
