#pragma once
// The sizes of the pending list and of the paths that enter it, in bytes,
// each buffer with room for its NUL. An entry holds a whole path (259
// bytes); a dropped path is read with room for 258; the open-file dialog
// gives at most 255; opening from the list takes 247 of an entry.

#include <cstddef>

#include "platform/path_limits.h"

namespace pallimor {

inline constexpr std::size_t kPendingListSize = 53'248;
inline constexpr std::size_t kCurrentEntrySize = kPathBufferSize;
inline constexpr std::size_t kMaxEntryBytes = kMaxPathBytes;
inline constexpr std::size_t kMaxDroppedPathBytes = 258;
inline constexpr std::size_t kDialogPathBufferSize = 256;
inline constexpr std::size_t kMaxDialogPathBytes = kDialogPathBufferSize - 1;
inline constexpr std::size_t kListOpenBufferSize = 248;
inline constexpr std::size_t kMaxListPathBytes = kListOpenBufferSize - 1;

static_assert(kCurrentEntrySize <= kPendingListSize);
static_assert(kMaxListPathBytes <= kMaxEntryBytes && kMaxDialogPathBytes <= kMaxPathBytes &&
              kMaxDroppedPathBytes <= kMaxPathBytes);

}  // namespace pallimor
