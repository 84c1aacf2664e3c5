#include "ui/output_folder.h"

#include <unistd.h>

#include <string_view>

namespace pallimor::ui {

namespace {

constexpr std::string_view kBinFolder = "bin/";
constexpr const char* kDesktopEntryFromBin = "../share/applications/pallimor-converter.desktop";

bool IsInstalled(const std::string& programDirectory) {
  if (!programDirectory.ends_with(kBinFolder)) return false;
  return ::access((programDirectory + kDesktopEntryFromBin).c_str(), F_OK) == 0;
}

}  // namespace

std::string ChooseOutputDirectory(const std::string& programDirectory) {
  if (programDirectory.empty() || IsInstalled(programDirectory)) return {};
  if (::access(programDirectory.c_str(), W_OK | X_OK) != 0) return {};
  return programDirectory;
}

}  // namespace pallimor::ui
