#pragma once
// The limits of the archive format and of the fixed blocks that reading and
// building archives work in. The blocks are made once at start and reused;
// whatever does not fit them is refused with a message that takes its
// number from here. The derived limits are tied to the ones they come from
// by the static_asserts below. The limits of the other layers lie beside
// their code: paths in platform/path_limits.h, the preview in
// output/canvas.h, the pending list and the dialogs in jobs/list_limits.h.

#include <cstddef>
#include <cstdint>

#include "archive/format.h"

namespace pallimor {

// Archives.
inline constexpr std::int64_t kMinimumArchiveSize = 64;
inline constexpr std::size_t kArchiveHeadSize = 16;  // decides the layout
inline constexpr std::size_t kIndexSlots = 384;      // 383 chunks and the end sentinel
inline constexpr std::size_t kMaxChunks = kIndexSlots - 1;
inline constexpr std::size_t kTableEntrySize = 8;
inline constexpr std::size_t kScanWindowSize = 65'536;
inline constexpr std::size_t kScanCarry = 4;  // the marker's length, carried from one window to the next

// The fixed working blocks of a conversion run.
inline constexpr std::size_t kReadBufferSize = 602'112;     // header bytes, scan window, one chunk
inline constexpr std::size_t kRecordBufferSize = 720'896;   // one decompressed image record
inline constexpr std::size_t kImageBufferSize = 2'031'616;  // index image, or its 24-bit composite

// What the record buffer holds of an image's pixels.
inline constexpr std::size_t kMaxRecordPixels = kRecordBufferSize - kRecordPixelOffset;

// Building an archive (grpconv pack). A record compresses to at most
// kMaxStreamSize bytes (every byte a literal, a flag byte for every eight:
// LzEncodedBound), and a chunk is read whole into the read buffer, so no
// longer chunk is written. The archive is held whole until it is written:
// at most the largest table and 383 of the longest chunks (the table
// layout's 24-bit offsets bound it sooner, at 2^24 - 1 + one chunk).
inline constexpr std::size_t kMaxStreamSize = kRecordBufferSize + (kRecordBufferSize + 7) / 8;  // 811,008
inline constexpr std::size_t kMaxChunkSize = kReadBufferSize;
inline constexpr std::size_t kMaxTableSize = 4 + kTableEntrySize * kMaxChunks;             // 3,068
inline constexpr std::size_t kMaxArchiveSize = kMaxTableSize + kMaxChunks * kMaxChunkSize;  // 230,611,964

// The scan's window lies in the read buffer, and so does the whole table
// (one entry past the index's capacity is read, to end the last chunk).
static_assert(kScanWindowSize <= kReadBufferSize);
static_assert(kArchiveHeadSize <= kScanWindowSize);
static_assert((kMaxChunks + 1) * kTableEntrySize <= kReadBufferSize);
static_assert(kArchiveHeadSize + kTableEntrySize <= static_cast<std::size_t>(kMinimumArchiveSize));
// The progress word keeps the image number in 16 bits, with 0xFFFF meaning
// "analysing": no image number may reach it.
static_assert(kMaxChunks < 0xFFFF);
// The record's header and palette lie inside the buffer.
static_assert(kRecordPixelOffset < kRecordBufferSize);
// Every image the record can hold fits the image buffer as indices.
static_assert(kMaxRecordPixels <= kImageBufferSize);
// The table, or the 64 bytes a short archive is padded to, lie before the
// first chunk of the archive block.
static_assert(kMaxTableSize >= static_cast<std::size_t>(kMinimumArchiveSize));
}  // namespace pallimor
