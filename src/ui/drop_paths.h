#pragma once
// The local paths of dropped files and folders, in the order of the drop,
// as UTF-8, the form every path takes inside the program (QFile::encodeName
// would give the same bytes on Linux, but Windows' ANSI code page there).

#include <string>
#include <vector>

class QMimeData;

namespace pallimor::ui {

std::vector<std::string> DroppedPaths(const QMimeData& data);

}  // namespace pallimor::ui
