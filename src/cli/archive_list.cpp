#include "cli/archive_list.h"

#include <sys/stat.h>

#include <unordered_map>

#include "archive/limits.h"
#include "jobs/folder_scan.h"
#include "output/base_name.h"

namespace pallimor::cli {

namespace {

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void SearchFolder(const std::string& folder, ArchiveList& list, Console& console) {
  const std::size_t before = list.paths.size();
  const ScanReport report = ScanFolder(folder, [&](std::string_view path) {
    list.paths.emplace_back(path);
    return true;
  });
  if (report.unreadableFolders > 0) {
    console.Error(folder + ": " + std::to_string(report.unreadableFolders) + " folder(s) could not be searched");
    list.failed = true;
  }
  if (report.pathsTooLong > 0) {
    console.Error(folder + ": " + std::to_string(report.pathsTooLong) + " path(s) longer than " + std::to_string(kMaxPathBytes) + " bytes skipped");
    list.failed = true;
  }
  if (list.paths.size() == before && !list.failed) console.Warning(folder + ": no GRP archives found");
}

}  // namespace

ArchiveList CollectArchives(const std::vector<std::string>& arguments, Console& console) {
  ArchiveList list;
  for (const std::string& argument : arguments) {
    // Anything that is not a folder is taken as an archive; opening it tells
    // whether it can be read.
    if (IsFolder(argument)) {
      SearchFolder(argument, list, console);
    } else {
      list.paths.push_back(argument);
    }
  }
  list.baseNames.reserve(list.paths.size());
  for (const std::string& path : list.paths) list.baseNames.push_back(BaseName(path));
  return list;
}

std::vector<std::vector<std::size_t>> GroupByBaseName(const std::vector<std::string>& baseNames) {
  std::vector<std::vector<std::size_t>> groups;
  std::unordered_map<std::string_view, std::size_t> groupOf;
  for (std::size_t i = 0; i < baseNames.size(); ++i) {
    const auto [at, added] = groupOf.try_emplace(baseNames[i], groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(i);
  }
  return groups;
}

void WarnAboutReplacedFiles(const ArchiveList& list, const std::vector<std::vector<std::size_t>>& groups,
                            Console& console) {
  for (const std::vector<std::size_t>& group : groups) {
    for (std::size_t k = 1; k < group.size(); ++k) {
      const std::size_t earlier = group[k - 1];
      const std::size_t later = group[k];
      console.Warning(list.paths[later] + " replaces the files of " + list.paths[earlier] + " (both write " +
                      list.baseNames[later] + "nn.BMP)");
    }
  }
}

}  // namespace pallimor::cli
