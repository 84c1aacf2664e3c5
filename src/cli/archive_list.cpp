/*
 * Turns the paths of the command line into one list of archives and works out which of them write
 * the same file names. CollectArchives fills the list, and the functions after it only read it.
 * Its vectors run in parallel: one index means the same archive in paths, baseNames and
 * subfolders. The groups are built from the output stems, and the warnings about replaced files
 * are read off those groups.
 */
#include "cli/archive_list.h"

#include <unordered_map>

#include "jobs/folder_scan.h"
#include "output/base_name.h"
#include "platform/file_system.h"
#include "platform/path_limits.h"

namespace pallimor::cli {

namespace {

// The folders between the searched folder and the archive, ending in '/'
// ("" for an archive in the folder itself). They come only from the names
// the search has listed, which never include "." or "..".
std::string_view FoldersBelow(std::string_view folder, std::string_view path) {
  // The first character after the folder and its separator. For "in" and "in/a/b/x.grp" start is 3
  // and the last slash is at 6, which gives "a/b/"; for "in/x.grp" the last slash, at 2, lies
  // before start and the result is empty.
  const std::size_t start = folder.size() + (!folder.empty() && platform::IsSeparator(folder.back()) ? 0 : 1);
  const std::size_t lastSlash = path.rfind('/');
  if (lastSlash == std::string_view::npos || lastSlash < start) return {};
  return path.substr(start, lastSlash + 1 - start);
}

void SearchFolder(const std::string& folder, bool tree, ArchiveList& list, Console& console) {
  const std::size_t before = list.paths.size();
  const ScanReport report = ScanFolder(folder, [&](std::string_view path) {
    list.paths.emplace_back(path);
    // An entry is added even without `tree`, so that subfolders stays as long as paths.
    list.subfolders.emplace_back(tree ? FoldersBelow(folder, path) : std::string_view());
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

ArchiveList CollectArchives(const std::vector<std::string>& arguments, bool tree, Console& console) {
  ArchiveList list;
  for (const std::string& argument : arguments) {
    // Anything that is not a folder is taken as an archive; opening it tells
    // whether it can be read.
    if (platform::PathType type{}; platform::StatusOf(argument.c_str(), type) == 0 && type == platform::PathType::kFolder) {
      SearchFolder(argument, tree, list, console);
    } else {
      // A path whose status cannot be had lands here too, so a missing file is reported when it is
      // opened, not here.
      list.paths.push_back(argument);
      list.subfolders.emplace_back();
    }
  }
  list.baseNames.reserve(list.paths.size());
  for (const std::string& path : list.paths) list.baseNames.push_back(BaseName(path));
  return list;
}

std::string OutputStem(const ArchiveList& list, std::size_t i) { return list.subfolders[i] + list.baseNames[i]; }

std::vector<std::vector<std::size_t>> GroupByOutputName(const ArchiveList& list) {
  std::vector<std::vector<std::size_t>> groups;
  std::unordered_map<std::string, std::size_t> groupOf;
  for (std::size_t i = 0; i < list.paths.size(); ++i) {
    // groups.size() is the index the next new group will have, and it is stored only when the stem
    // is new. Stems a, b, a give the groups {0, 2} and {1}.
    const auto [at, added] = groupOf.try_emplace(OutputStem(list, i), groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(i);
  }
  return groups;
}

void WarnAboutReplacedFiles(const ArchiveList& list, const std::vector<std::vector<std::size_t>>& groups,
                            ImageFormat format, Console& console) {
  for (const std::vector<std::size_t>& group : groups) {
    // Starts at the second member, so a group of one gives no warning and a group of three gives
    // two, each naming the archive just before.
    for (std::size_t k = 1; k < group.size(); ++k) {
      const std::size_t earlier = group[k - 1];
      const std::size_t later = group[k];
      console.Warning(list.paths[later] + " replaces the files of " + list.paths[earlier] + " (both write " +
                      OutputStem(list, later) + "nn" + std::string(FileExtension(format)) + ")");
    }
  }
}

}  // namespace pallimor::cli
