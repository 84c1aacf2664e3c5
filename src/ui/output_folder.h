#pragma once
// Where the desktop program writes its BMP files.

#include <string>

namespace pallimor::ui {

// The program's own folder, where the files belong. An installed program
// (say in /usr/local/bin) usually may not write there; the files then go
// to the current directory (the empty folder) instead of failing one by one.
std::string ChooseOutputDirectory(const std::string& programDirectory);

}  // namespace pallimor::ui
