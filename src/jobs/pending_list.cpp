#include "jobs/pending_list.h"

#include <algorithm>
#include <new>

#include "archive/buffers.h"

namespace pallimor {

std::unique_ptr<PendingList> PendingList::Create() {
  std::unique_ptr<PendingList> list(new (std::nothrow) PendingList());
  if (!list) return nullptr;
  // Zero-filled: the first byte is the NUL of an empty list.
  list->block_ = MakeZeroedBlock(kPendingListSize);
  if (!list->block_) return nullptr;
  return list;
}

std::optional<ListRefusal> PendingList::Append(std::string_view path) {
  if (path.size() > kMaxEntryBytes) return ListRefusal::kPathTooLong;
  if (path.find_first_of(std::string_view("\x7F\0", 2)) != std::string_view::npos) return ListRefusal::kPathNotListable;
  // The entry, its separator and the list's closing NUL must all fit.
  if (length_ + path.size() + 2 > kPendingListSize) return ListRefusal::kListFull;
  std::uint8_t* at = block_.get() + length_;
  at = std::copy(path.begin(), path.end(), at);
  *at++ = kEntrySeparator;
  *at = 0;
  length_ += path.size() + 1;
  return std::nullopt;
}

std::optional<std::string_view> PendingList::TakeNext() {
  if (block_[cursor_] == 0) {
    Clear();
    return std::nullopt;
  }
  const std::uint8_t* const start = block_.get() + cursor_;
  const std::uint8_t* const end = block_.get() + length_;
  const std::uint8_t* const stop = std::find(start, end, kEntrySeparator);
  // Append keeps every entry within the current entry's buffer.
  const auto size = std::min(static_cast<std::size_t>(stop - start), kMaxEntryBytes);
  std::copy_n(start, size, current_.begin());
  current_[size] = '\0';
  cursor_ = static_cast<std::size_t>(stop - block_.get());
  if (stop != end) ++cursor_;  // past the separator, or onto the NUL
  return currentEntry();
}

void PendingList::Clear() {
  block_[0] = 0;
  length_ = 0;
  cursor_ = 0;
}

bool PendingList::Empty() const { return block_[0] == 0; }

std::string_view PendingList::currentEntry() const { return std::string_view(current_.data()); }

std::span<const std::uint8_t> PendingList::bytes() const { return {block_.get(), length_ + 1}; }

}  // namespace pallimor
