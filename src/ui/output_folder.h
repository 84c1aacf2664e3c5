#pragma once
// Where the desktop program writes its BMP files.

#include <string>

namespace pallimor::ui {

// The program's own folder, where the files belong, unless the program is
// installed or may not write there: the files then go to the current
// directory (the empty folder) instead of into a folder of programs, or
// failing one by one. An installed program is one in a "bin" folder whose
// sibling "share/applications" holds its desktop entry, as `cmake --install`
// and the package lay it out (for root even /usr/bin is writable).
std::string ChooseOutputDirectory(const std::string& programDirectory);

}  // namespace pallimor::ui
