/*
 * Serves libspng's allocator calls from one fixed block by moving an offset forward. The plain
 * functions reach the arena through a thread-local pointer, set by a Use and cleared by its
 * destructor, so libspng must do all its allocating and freeing on that thread while the Use
 * lives. Each allocation carries its size in a header, which Reallocate reads to know how much to
 * copy.
 */
#include "pack/png_arena.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/buffers.h"

namespace pallimor::pack {

namespace {

// Each allocation is preceded by a header holding its size, and aligned as
// malloc aligns.
constexpr std::size_t kAlign = alignof(std::max_align_t);
// A full alignment unit, even where a size needs less, so that the bytes after the header stay
// aligned.
constexpr std::size_t kHeader = kAlign;
static_assert(kHeader >= sizeof(std::size_t));

thread_local PngArena* current = nullptr;

void* ArenaMalloc(std::size_t size) { return current->Allocate(size); }
void* ArenaRealloc(void* at, std::size_t size) { return current->Reallocate(at, size); }
void* ArenaCalloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* at = current->Allocate(count * size);
  if (at != nullptr) std::memset(at, 0, count * size);
  return at;
}
void ArenaFree(void* at) { current->Free(at); }

spng_alloc functions = {ArenaMalloc, ArenaRealloc, ArenaCalloc, ArenaFree};

// Sizes up to the arena's, rounded up to the alignment.
std::size_t Rounded(std::size_t size) { return (size + kAlign - 1) / kAlign * kAlign; }

std::size_t SizeAt(const std::uint8_t* at) {
  std::size_t size = 0;
  std::memcpy(&size, at - kHeader, sizeof size);
  return size;
}

}  // namespace

std::unique_ptr<PngArena> PngArena::Create() {
  std::unique_ptr<PngArena> arena(new (std::nothrow) PngArena());
  if (!arena) return nullptr;
  arena->block_ = MakeUninitialisedBlock(kPngArenaSize);
  if (!arena->block_) return nullptr;
  return arena;
}

PngArena::Use::Use(PngArena& arena) {
  arena.top_ = 0;
  arena.last_ = SIZE_MAX;
  arena.exhausted_ = false;
  current = &arena;
}

PngArena::Use::~Use() { current = nullptr; }

spng_alloc* PngArena::Functions() { return &functions; }

void* PngArena::Allocate(std::size_t size) {
  // The first test keeps Rounded from wrapping on a huge size. With 16-byte alignment, 20 bytes in
  // an empty arena take 16 + 32: the caller gets offset 16 and top_ becomes 48.
  if (size > kPngArenaSize - kHeader || kPngArenaSize - top_ < kHeader + Rounded(size)) {
    exhausted_ = true;
    return nullptr;
  }
  std::memcpy(block_.get() + top_, &size, sizeof size);
  last_ = top_;
  top_ += kHeader + Rounded(size);
  return block_.get() + last_ + kHeader;
}

void* PngArena::Reallocate(void* at, std::size_t size) {
  if (at == nullptr) return Allocate(size);
  auto* bytes = static_cast<std::uint8_t*>(at);
  const std::size_t offset = static_cast<std::size_t>(bytes - block_.get()) - kHeader;
  const std::size_t old = SizeAt(bytes);
  if (offset == last_) {
    // The newest allocation grows or shrinks where it lies.
    if (size > kPngArenaSize - kHeader || kPngArenaSize - offset < kHeader + Rounded(size)) {
      exhausted_ = true;
      return nullptr;
    }
    std::memcpy(block_.get() + offset, &size, sizeof size);
    top_ = offset + kHeader + Rounded(size);
    return at;
  }
  // An older allocation moves, and its former room stays taken until the next Use; if this fails,
  // the old bytes are untouched, as with realloc.
  void* moved = Allocate(size);
  if (moved != nullptr) std::memcpy(moved, at, std::min(old, size));
  return moved;
}

void PngArena::Free(void* at) {
  // Only the newest allocation gives its room back; the rest is emptied with
  // the arena.
  if (at == nullptr) return;
  const auto offset = static_cast<std::size_t>(static_cast<std::uint8_t*>(at) - block_.get()) - kHeader;
  if (offset == last_) {
    top_ = offset;
    // The allocation before this one is not remembered, so freeing it next gives no room back.
    last_ = SIZE_MAX;
  }
}

}  // namespace pallimor::pack
