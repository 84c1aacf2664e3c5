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

#include "archive/limits.h"

namespace pallimor {

inline constexpr std::uint8_t kEntrySeparator = 0x7F;

// How many paths went into a list, and how many did not fit (too long, or
// the list full) and were dropped.
struct AppendTally {
  std::size_t added = 0;
  std::size_t dropped = 0;

  void Count(bool appended) { ++(appended ? added : dropped); }
};

class PendingList {
 public:
  // An empty list, or nullptr when the memory cannot be had.
  static std::unique_ptr<PendingList> Create();

  // Adds `path` and one 0x7F, keeping the list NUL-ended. False (nothing
  // added) when the entry would not fit the block or the path cannot be an
  // entry (longer than 259 bytes, or holding 0x7F or NUL).
  bool Append(std::string_view path);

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
