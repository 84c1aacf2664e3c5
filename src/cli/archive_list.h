#pragma once
// The archives of one grpconv run, in the order named: files as given,
// folders replaced by the archives found in them. Archives of one base name
// write the same file names, so they form one group that is converted in
// list order by a single worker: the last one's files win, whatever the
// number of jobs, exactly as when the archives run one at a time.

#include <cstddef>
#include <string>
#include <vector>

#include "cli/console.h"

namespace pallimor::cli {

struct ArchiveList {
  std::vector<std::string> paths;
  std::vector<std::string> baseNames;
  bool failed = false;  // a folder could not be searched completely
};

// Folders are searched with ScanFolder; problems of the search are reported
// on the console.
ArchiveList CollectArchives(const std::vector<std::string>& arguments, Console& console);

// Indices into the list, one group per base name, groups in the order of
// their first archive, each in list order.
std::vector<std::vector<std::size_t>> GroupByBaseName(const std::vector<std::string>& baseNames);

// One warning for every archive whose files replace an earlier one's.
void WarnAboutReplacedFiles(const ArchiveList& list, const std::vector<std::vector<std::size_t>>& groups,
                            Console& console);

}  // namespace pallimor::cli
