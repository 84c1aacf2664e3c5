#include "jobs/folder_scan.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/file_system.h"
#include "platform/listing.h"
#include "platform/path_limits.h"
#include "platform/system_error.h"

namespace pallimor {
namespace {

bool IsArchiveName(std::string_view name) {
  constexpr std::string_view kExtension = ".grp";
  if (name.size() < kExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kExtension.size());
  for (std::size_t i = 0; i < kExtension.size(); ++i) {
    if (AsciiLower(tail[i]) != kExtension[i]) return false;
  }
  return true;
}

// Names collected from one folder, kept in one byte string so that a list
// reused from folder to folder stops allocating once it has grown.
class NameList {
 public:
  void Clear() {
    bytes_.clear();
    ends_.clear();
  }
  void Add(std::string_view name) {
    bytes_.append(name);
    ends_.push_back(bytes_.size());
  }
  // Byte order: string_view compares its chars as unsigned bytes.
  void Sort() {
    views_.clear();
    std::size_t start = 0;
    for (const std::size_t end : ends_) {
      views_.emplace_back(bytes_.data() + start, end - start);
      start = end;
    }
    std::sort(views_.begin(), views_.end());
  }
  const std::vector<std::string_view>& Sorted() const { return views_; }

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;
  std::vector<std::string_view> views_;
};

class FolderScanner {
 public:
  FolderScanner(std::string_view folder, const std::function<bool(std::string_view)>& found,
                const std::function<void(std::string_view)>& entering, ScanReport& report)
      : path_(folder), found_(found), entering_(entering), report_(report) {}

  bool Run() {
    if (path_.empty() || path_.size() > kMaxPathBytes) {
      ++(path_.empty() ? report_.unreadableFolders : report_.pathsTooLong);
      return true;
    }
    // The folder given may itself be reached through a link; below it, no
    // link is followed.
    const platform::OpenFolder folder = platform::OpenFolder::Open(path_);
    if (!folder.is_open()) {
      ++report_.unreadableFolders;
      return true;
    }
    return Scan(0, folder);
  }

 private:
  // Searches the open `folder` whose path is in `path_`, which is restored
  // before returning. Each sub-folder is opened below it and only if it
  // still is a folder, not a link: whatever replaces a folder after it was
  // listed, the search never leaves the tree. False once the receiver asked
  // to stop.
  bool Scan(std::size_t depth, const platform::OpenFolder& folder) {
    if (!ListFolder(depth, folder)) return true;
    if (!ReportArchives()) return false;
    // The sub-folders' names stay on this level while each one is searched.
    const std::size_t folderLength = path_.size();
    for (const std::string_view name : levels_[depth].Sorted()) {
      path_.append(name);
      if (entering_) entering_(path_);
      bool goOn = true;
      if (const platform::OpenFolder sub = folder.OpenBelow(path_, folderLength); sub.is_open()) {
        goOn = Scan(depth + 1, sub);
      } else if (sub.error() != platform::kLinkInTheWay && sub.error() != platform::kNotFolder) {
        // A link or a file by now is no folder to search; anything else
        // (gone, no permission) is a folder that could not be listed.
        ++report_.unreadableFolders;
      }
      path_.resize(folderLength);
      if (!goOn) return false;
    }
    return true;
  }

  // Collects the folder's archive names into archives_ and its sub-folder
  // names into levels_[depth], both sorted; leaves a separator behind path_.
  bool ListFolder(std::size_t depth, const platform::OpenFolder& folder) {
    platform::FolderListing listing(folder, path_);
    if (!listing.is_open()) {
      ++report_.unreadableFolders;
      return false;
    }
    if (!platform::IsSeparator(path_.back())) path_.push_back('/');
    if (levels_.size() <= depth) levels_.emplace_back();
    NameList& subFolders = levels_[depth];
    subFolders.Clear();
    archives_.Clear();

    while (listing.Next()) {
      const std::string_view name = listing.name();
      if (name == "." || name == "..") continue;
      // Hidden names matter only as archives: no need to examine the others.
      if (name.front() == '.' && !IsArchiveName(name)) continue;
      // A link counts as a folder for the archive match (a link to a folder
      // is no archive) but is never entered.
      const platform::EntryKind kind = listing.kind();
      const bool realFolder = kind == platform::EntryKind::kFolder;
      const bool folderLike = realFolder || kind == platform::EntryKind::kLinkToFolder;
      const bool wanted = (!folderLike && IsArchiveName(name)) || (realFolder && name.front() != '.');
      if (!wanted) continue;
      if (path_.size() + name.size() > kMaxPathBytes) {
        ++report_.pathsTooLong;
      } else if (realFolder) {
        subFolders.Add(name);
      } else {
        archives_.Add(name);
      }
    }
    if (listing.error() != 0) ++report_.unreadableFolders;  // keeps what was listed before the error
    archives_.Sort();
    subFolders.Sort();
    return true;
  }

  bool ReportArchives() {
    const std::size_t folderLength = path_.size();
    for (const std::string_view name : archives_.Sorted()) {
      path_.append(name);
      const bool goOn = found_(path_);
      path_.resize(folderLength);
      if (!goOn) return false;
    }
    return true;
  }

  std::string path_;
  const std::function<bool(std::string_view)>& found_;
  const std::function<void(std::string_view)>& entering_;
  ScanReport& report_;
  NameList archives_;  // reused for every folder
  // Sub-folder names, one list per depth, reused; a deque so that a deeper
  // level never moves the lists of the levels being walked.
  std::deque<NameList> levels_;
};

}  // namespace

ScanReport ScanFolder(std::string_view folder, const std::function<bool(std::string_view path)>& found,
                      const std::function<void(std::string_view path)>& entering) {
  ScanReport report;
  FolderScanner(folder, found, entering, report).Run();
  return report;
}

}  // namespace pallimor
