#pragma once
// The working memory libspng takes while it reads one PNG file: a block
// made once, handed out front to back and emptied before the next file, so
// reading an image allocates nothing. libspng's allocator functions take no
// argument of ours, so the arena in use is the calling thread's, set by
// PngArena::Use for the length of one read.
//
//   PngArena::Use use(arena);             // empties the arena
//   spng_ctx* ctx = spng_ctx_new2(PngArena::Functions(), 0);
//   ...                                   // when a call fails: arena.exhausted()
//
// When the block runs out, the allocation fails as malloc would (libspng
// then returns SPNG_EMEM and frees what it holds) and exhausted() says so.

#include <cstddef>
#include <cstdint>
#include <memory>

struct spng_alloc;

namespace pallimor::pack {

// Row buffers, the inflate state and tables for the widest image the record
// buffer holds (65,535 pixels of 16-bit RGBA a row) need well under 4 MiB;
// the rest is for the ancillary chunks libspng keeps (text, ICC profile,
// Exif), whatever a paint program writes.
inline constexpr std::size_t kPngArenaSize = 16u << 20;

class PngArena {
 public:
  // nullptr when the memory cannot be had.
  static std::unique_ptr<PngArena> Create();

  // Makes `arena` the calling thread's for libspng, empty, until destroyed.
  class Use {
   public:
    explicit Use(PngArena& arena);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
  };

  static spng_alloc* Functions();

  bool exhausted() const { return exhausted_; }
  std::size_t used() const { return top_; }

  void* Allocate(std::size_t size);
  void* Reallocate(void* at, std::size_t size);
  void Free(void* at);

 private:
  PngArena() = default;
  std::unique_ptr<std::uint8_t[]> block_;  // uninitialised: libspng writes what it reads, calloc zeroes
  std::size_t top_ = 0;
  std::size_t last_ = SIZE_MAX;  // where the newest allocation's header lies, SIZE_MAX for none
  bool exhausted_ = false;
};

}  // namespace pallimor::pack
