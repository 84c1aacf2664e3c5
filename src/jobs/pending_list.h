#pragma once
// The list of archives waiting to be converted: paths each followed by the
// byte 0x7F, ended by NUL, in a block of 53,248 bytes, with a cursor to the
// next entry (0: no batch in progress).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "jobs/list_limits.h"

namespace pallimor {

inline constexpr std::uint8_t kEntrySeparator = 0x7F;

// Why a path was not added to the list.
enum class ListRefusal : std::uint8_t {
  kPathTooLong,      // longer than an entry can hold (259 bytes)
  kPathNotListable,  // it holds 0x7F (the separator) or NUL
  kListFull,         // the entry, its separator and the closing NUL do not fit
};

// How many paths went into a list, and how many the list refused (too long,
// not listable, or the list full) and were dropped.
struct AppendTally {
  std::size_t added = 0;
  std::size_t dropped = 0;

  // Counts the result of one PendingList::Append.
  void Count(const std::optional<ListRefusal>& refused) { ++(refused ? dropped : added); }
};

class PendingList {
 public:
  // An empty list, or nullptr when the memory cannot be had.
  static std::unique_ptr<PendingList> Create();

  // Adds `path` and one 0x7F, keeping the list NUL-ended. When it cannot,
  // nothing is added and the problem tells why: kPathTooLong (over 259
  // bytes), kPathNotListable (it holds 0x7F or NUL), kListFull (the entry,
  // its separator and the NUL would not fit the block).
  std::optional<ListRefusal> Append(std::string_view path);

  // Copies the entry at the cursor into the current entry and moves past it;
  // at the end of the list empties it, sets the cursor to 0 and returns
  // nullopt. The view stays valid until the next TakeNext.
  std::optional<std::string_view> TakeNext();

  void Clear();  // empty list, cursor 0; the current entry stays
  bool Empty() const;  // the list's first byte is NUL (taken entries count until the end is reached)
  std::size_t cursor() const { return cursor_; }
  std::string_view currentEntry() const;
  // The list's bytes up to and including its NUL.
  std::span<const std::uint8_t> bytes() const;

 private:
  PendingList() = default;
  std::unique_ptr<std::uint8_t[]> block_;
  std::size_t length_ = 0;  // bytes before the NUL
  std::size_t cursor_ = 0;
  std::array<char, kCurrentEntrySize> current_{};
};

}  // namespace pallimor
