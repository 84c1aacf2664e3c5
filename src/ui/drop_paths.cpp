/*
 * Turns the URLs of a drop into UTF-8 paths, keeping duplicates; a drop without local files gives
 * an empty vector, not an error.
 */
#include "ui/drop_paths.h"

#include <QMimeData>
#include <QUrl>

namespace pallimor::ui {

std::vector<std::string> DroppedPaths(const QMimeData& data) {
  std::vector<std::string> paths;
  if (!data.hasUrls()) return paths;
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) continue;  // nothing to open behind a remote address
    const QString path = url.toLocalFile();
    if (!path.isEmpty()) paths.push_back(path.toUtf8().toStdString());
  }
  return paths;
}

}  // namespace pallimor::ui
