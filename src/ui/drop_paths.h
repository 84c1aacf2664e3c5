#pragma once
// The local paths of dropped files and folders, in the order of the drop,
// as the byte strings the file system knows them by.

#include <string>
#include <vector>

class QMimeData;

namespace pallimor::ui {

std::vector<std::string> DroppedPaths(const QMimeData& data);

}  // namespace pallimor::ui
