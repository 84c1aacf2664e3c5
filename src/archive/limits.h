#pragma once
// Every capacity and path limit of the program, in one place. The fixed
// blocks are made once at start and reused; whatever does not fit them is
// refused with a message that takes its number from here. The derived limits
// are tied to the ones they come from by the static_asserts below.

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

// The preview and the pending list.
inline constexpr int kCanvasWidth = 640;
inline constexpr int kCanvasHeight = 480;
inline constexpr std::size_t kCanvasStride = 3 * kCanvasWidth;               // 1,920
inline constexpr std::size_t kCanvasBytes = kCanvasStride * kCanvasHeight;  // 921,600
inline constexpr std::size_t kCanvasBlockSize = 925'696;
inline constexpr std::size_t kPendingListSize = 53'248;

// Paths, in bytes, each buffer with room for its NUL. The current entry, the
// folder search, the base name and the program's folder hold 259 bytes of
// path; a dropped path is read with room for 258; the open-file dialog
// gives at most 255; opening from the list takes 247 of an entry. An output
// path has 255 bytes; its temporary is a name of its own in the output's
// folder, ".pallimor-" + 12 random characters + ".tmp".
inline constexpr std::size_t kPathBufferSize = 260;
inline constexpr std::size_t kMaxPathBytes = kPathBufferSize - 1;
inline constexpr std::size_t kCurrentEntrySize = kPathBufferSize;
inline constexpr std::size_t kMaxEntryBytes = kMaxPathBytes;
inline constexpr std::size_t kMaxDroppedPathBytes = 258;
inline constexpr std::size_t kDialogPathBufferSize = 256;
inline constexpr std::size_t kMaxDialogPathBytes = kDialogPathBufferSize - 1;
inline constexpr std::size_t kListOpenBufferSize = 248;
inline constexpr std::size_t kMaxListPathBytes = kListOpenBufferSize - 1;
inline constexpr std::size_t kOutputNameBufferSize = 256;
inline constexpr std::size_t kMaxOutputPathBytes = kOutputNameBufferSize - 1;
inline constexpr std::size_t kTempNameBytes = 10 + 12 + 4;

// The scan's window lies in the read buffer, and so does the whole table
// (one entry past the index's capacity is read, to end the last chunk).
static_assert(kScanWindowSize <= kReadBufferSize);
static_assert(kArchiveHeadSize <= kScanWindowSize);
static_assert((kMaxChunks + 1) * kTableEntrySize <= kReadBufferSize);
static_assert(kArchiveHeadSize + kTableEntrySize <= static_cast<std::size_t>(kMinimumArchiveSize));
// The progress word keeps the image number in 16 bits, with 0xFFFF meaning
// "analysing": no image number may reach it.
static_assert(kMaxChunks < 0xFFFF);
// Output names carry the image number in two characters from "0": up to
// 'Z' for the first, so the largest number must stay below 36 * 16.
static_assert((kMaxChunks - 1) >> 4 < 36);
// The record's header and palette lie inside the buffer.
static_assert(kRecordPixelOffset < kRecordBufferSize);
// Every image the record can hold fits the image buffer as indices.
static_assert(kMaxRecordPixels <= kImageBufferSize);
// The table, or the 64 bytes a short archive is padded to, lie before the
// first chunk of the archive block.
static_assert(kMaxTableSize >= static_cast<std::size_t>(kMinimumArchiveSize));
static_assert(kCanvasBytes <= kCanvasBlockSize);
static_assert(kCurrentEntrySize <= kPendingListSize);
static_assert(kMaxListPathBytes <= kMaxEntryBytes && kMaxDialogPathBytes <= kMaxPathBytes &&
              kMaxDroppedPathBytes <= kMaxPathBytes);
}  // namespace pallimor
