#include "ui/output_folder.h"

#include <unistd.h>

namespace pallimor::ui {

std::string ChooseOutputDirectory(const std::string& programDirectory) {
  if (programDirectory.empty()) return {};
  if (::access(programDirectory.c_str(), W_OK | X_OK) != 0) return {};
  return programDirectory;
}

}  // namespace pallimor::ui
