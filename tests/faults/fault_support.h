#pragma once
// Helpers of the fault tests: scratch folders, files, archives of tiny
// images, the in-process conversion that yields the files an archive must
// give, and grpconv run as a child process with limits (a file-size limit,
// another user, a working folder).

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/problem.h"
#include "support/archive_builder.h"

namespace pallimor::faults {

using testkit::Bytes;
using testkit::TestImage;
using FileMap = std::map<std::string, Bytes>;  // name in a folder -> contents

// A fresh folder, removed with everything below it when the test ends.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }
  // The folder as an output folder: ending in '/'.
  std::string directory() const { return path_ + "/"; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);
// Every regular file directly in `folder`, by name.
FileMap FilesIn(const std::string& folder);
// Names directly in `folder` that start with '.': left-over temporaries.
std::vector<std::string> HiddenNames(const std::string& folder);

// Images of a few pixels with distinct contents, opaque palettes.
TestImage TinyImage(int width, int height, unsigned seed);
std::vector<TestImage> TinyImages(std::size_t count, unsigned seed);

// The files an archive gives when nothing goes wrong: converted in process
// into a scratch folder with the real renderer and writer.
FileMap ExpectedFiles(const Bytes& archive, std::string_view baseName);

// The files in `actual` whose name starts with `baseName` must be exactly
// those of `expected`.
void ExpectSameFiles(const FileMap& actual, const FileMap& expected, std::string_view baseName);

struct ChildSetup {
  std::string workingFolder;         // empty: this process's
  std::optional<long> fileSizeLimit;  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
  std::optional<uid_t> user;          // run as this user (and its group of the same number)
};

struct ToolRun {
  int exitCode = -1;  // -1: it did not end by itself (a signal)
  std::string out;
  std::string err;
};

// Runs the real grpconv binary with `args`.
ToolRun RunGrpconv(const std::vector<std::string>& args, const ChildSetup& setup = {});

// Each line of `text` that contains `needle`.
std::vector<std::string> LinesWith(const std::string& text, std::string_view needle);

}  // namespace pallimor::faults
