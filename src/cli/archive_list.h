#pragma once
// The archives of one grpconv run, in the order named: files as given,
// folders replaced by the archives found in them. Archives that write the
// same file names (the same base name, and with --tree the same folder below
// the output folder) form one group that is converted in list order by a
// single worker: the last one's files win, whatever the number of jobs,
// exactly as when the archives run one at a time.

#include <cstddef>
#include <string>
#include <vector>

#include "cli/console.h"
#include "output/output_file.h"

namespace pallimor::cli {

struct ArchiveList {
  std::vector<std::string> paths;
  std::vector<std::string> baseNames;
  // Per archive, the folders below the output folder its files go to:
  // empty, or relative folders ending in platform::kSeparator as the folder search found
  // them below a folder argument (only with `tree`).
  std::vector<std::string> subfolders;
  bool failed = false;  // a folder could not be searched completely
};

// Folders are searched with ScanFolder; problems of the search are reported
// on the console. With `tree`, each archive found below a folder argument
// keeps its folders relative to that argument as its subfolder.
ArchiveList CollectArchives(const std::vector<std::string>& arguments, bool tree, Console& console);

// Subfolder + base name: what the archive's output names begin with.
std::string OutputStem(const ArchiveList& list, std::size_t index);

// Indices into the list, one group per output stem, groups in the order of
// their first archive, each in list order.
std::vector<std::vector<std::size_t>> GroupByOutputName(const ArchiveList& list);

// One warning for every archive whose files replace an earlier one's.
void WarnAboutReplacedFiles(const ArchiveList& list, const std::vector<std::vector<std::size_t>>& groups,
                            ImageFormat format, Console& console);

// After the run: one warning for every archive some of whose files stay
// because the archives after it in its group have fewer images
// (`imageCounts`, per archive of the list, 0 for one that could not be
// read), naming those files.
void WarnAboutFilesThatStay(const ArchiveList& list, const std::vector<std::vector<std::size_t>>& groups,
                            const std::vector<std::size_t>& imageCounts, ImageFormat format, Console& console);

}  // namespace pallimor::cli
