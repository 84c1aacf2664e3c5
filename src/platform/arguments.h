#pragma once
// The program's command-line arguments as UTF-8, the form every path takes
// inside the program. POSIX: main's own, as they are. Windows: main's are
// in the ANSI code page, which cannot hold most names (Japanese ones among
// them on a Western system); they are taken from the wide command line
// instead (GetCommandLineW + CommandLineToArgvW), converted once at start,
// and a wildcard in an argument's last name ("*.GRP", "FACE0?.GRP") is
// expanded here (platform/wildcards.h), as a POSIX shell does it there.

#include <string>
#include <vector>

namespace pallimor::platform {

class Utf8Arguments {
 public:
  Utf8Arguments(int argc, char** argv);

  int count() const { return count_; }
  const char* const* values() const { return values_; }  // count() of them, then a null

 private:
  int count_;
  const char* const* values_;
  std::vector<std::string> texts_;  // Windows: the converted arguments
  std::vector<const char*> pointers_;
};

}  // namespace pallimor::platform
