#include "ui/drop_paths.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace pallimor::ui {

std::vector<std::string> DroppedPaths(const QMimeData& data) {
  std::vector<std::string> paths;
  if (!data.hasUrls()) return paths;
  for (const QUrl& url : data.urls()) {
    if (!url.isLocalFile()) continue;  // nothing to open behind a remote address
    const QString path = url.toLocalFile();
    if (!path.isEmpty()) paths.push_back(QFile::encodeName(path).toStdString());
  }
  return paths;
}

}  // namespace pallimor::ui
