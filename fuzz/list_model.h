#pragma once
// A plain model of the pending list for the fuzz targets: the entries as
// strings and the index of the next one to take, with the list's rules for
// what may be appended.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "jobs/pending_list.h"

namespace pallimor::fuzzing {

class ListModel {
 public:
  // What the list must answer: the first rule the path breaks, or nothing.
  std::optional<ListRefusal> Append(std::string_view path) {
    if (path.size() > kMaxEntryBytes) return ListRefusal::kPathTooLong;
    if (path.find('\x7F') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
      return ListRefusal::kPathNotListable;
    }
    if (length_ + path.size() + 2 > kPendingListSize) return ListRefusal::kListFull;
    entries_.emplace_back(path);
    length_ += path.size() + 1;
    return std::nullopt;
  }

  std::optional<std::string> TakeNext() {
    if (next_ == entries_.size()) {
      Clear();
      return std::nullopt;
    }
    cursor_ += entries_[next_].size() + 1;
    return entries_[next_++];
  }

  void Clear() {
    entries_.clear();
    next_ = 0;
    length_ = 0;
    cursor_ = 0;
  }

  // The list must hold exactly the model's entries, each followed by 0x7F,
  // then NUL, with its cursor at the next entry to take.
  void CheckSame(const PendingList& list) const {
    const auto bytes = list.bytes();
    FUZZ_CHECK(bytes.size() == length_ + 1 && bytes.size() <= kPendingListSize);
    FUZZ_CHECK(bytes.back() == 0);
    std::size_t at = 0;
    for (const std::string& entry : entries_) {
      FUZZ_CHECK(std::memcmp(bytes.data() + at, entry.data(), entry.size()) == 0);
      at += entry.size();
      FUZZ_CHECK(bytes[at++] == kEntrySeparator);
    }
    FUZZ_CHECK(list.cursor() == cursor_);
    FUZZ_CHECK(list.Empty() == entries_.empty());
  }

 private:
  std::vector<std::string> entries_;
  std::size_t next_ = 0;
  std::size_t length_ = 0;
  std::size_t cursor_ = 0;
};

}  // namespace pallimor::fuzzing
