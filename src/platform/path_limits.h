#pragma once
// Path sizes, in bytes, each buffer with room for its NUL. A path the
// program holds (the current entry, the folder search, the base name, the
// program's folder) has 259 bytes; an output path has 255; its temporary is
// a name of its own in the output's folder, ".pallimor-" + 12 random
// characters + ".tmp".

#include <cstddef>

namespace pallimor {

inline constexpr std::size_t kPathBufferSize = 260;
inline constexpr std::size_t kMaxPathBytes = kPathBufferSize - 1;
inline constexpr std::size_t kOutputNameBufferSize = 256;
inline constexpr std::size_t kMaxOutputPathBytes = kOutputNameBufferSize - 1;
inline constexpr std::size_t kTempNameBytes = 10 + 12 + 4;

static_assert(kMaxOutputPathBytes <= kMaxPathBytes);
static_assert(kTempNameBytes < kOutputNameBufferSize);

}  // namespace pallimor
