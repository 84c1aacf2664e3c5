/*
 * Returns the empty folder as soon as one test rules the program's own folder out, and otherwise
 * that folder unchanged.
 */
#include "ui/output_folder.h"

#include <string_view>

#include "platform/path_access.h"

namespace pallimor::ui {

namespace {

constexpr std::string_view kBinFolder = "bin/";
constexpr const char* kDesktopEntryFromBin = "../share/applications/pallimor-converter.desktop";

bool IsInstalled(const std::string& programDirectory) {
  // The path must end in a slash: "/usr/bin/" passes and is joined directly to
  // "../share/applications/", while "/usr/bin" counts as not installed.
  if (!programDirectory.ends_with(kBinFolder)) return false;
  return platform::PathExists((programDirectory + kDesktopEntryFromBin).c_str());
}

}  // namespace

std::string ChooseOutputDirectory(const std::string& programDirectory) {
  if (programDirectory.empty() || IsInstalled(programDirectory)) return {};
  if (!platform::MayWriteInFolder(programDirectory.c_str())) return {};
  return programDirectory;
}

}  // namespace pallimor::ui
