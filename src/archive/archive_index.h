#pragma once
// Finding the image chunks of an archive. Two layouts exist: the table
// layout (a count and 8-byte entries whose first three bytes are chunk
// offsets) and the concatenated layout (chunks back to back, each starting
// one byte before the marker "TM++"). These are the building blocks of
// ArchiveReader (archive_reader.h), through which every reader goes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>

#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/limits.h"
#include "archive/problem.h"

namespace pallimor {

enum class Layout : std::uint8_t { kTable, kConcatenated };

// What a table entry holds besides its chunk offset: the byte after the
// offset (file byte 7 + 8k for entry k, hence its name) and the second
// word. Written by ArchiveWriter; read back into the index for the table
// layout.
struct TableEntry {
  std::uint8_t byte7 = 0;
  // The second word. When writing, its low 24 bits are taken from the record
  // or chunk size when `secondWordFollows` says so.
  std::uint32_t secondWord = 0;
  enum class Follows : std::uint8_t { kNothing, kRecordSize, kChunkLength } secondWordFollows = Follows::kNothing;
};

// Chunk starts in the order found, followed by one end sentinel: the file
// size, or the start of the first chunk that did not fit. Chunk k runs from
// offsets[k] up to offsets[k + 1].
struct ArchiveIndex {
  std::array<std::int64_t, kIndexSlots> offsets{};
  std::size_t count = 0;        // chunks; offsets[count] is the sentinel
  bool overflowed = false;      // more chunks than the index holds were found
  bool tableTruncated = false;  // the table layout's entries run past the end of the file
  bool stopped = false;         // the marker scan ended at a stop request; the index is incomplete
  // Table layout: the header word's bytes 2 and 3 (little-endian), beside the
  // count, and each chunk's entry as the table holds it. Zero for the
  // concatenated layout.
  std::uint16_t headerHigh = 0;
  std::array<TableEntry, kMaxChunks> entries{};

  std::int64_t ChunkStart(std::size_t k) const { return offsets[k]; }
  std::int64_t ChunkLength(std::size_t k) const { return offsets[k + 1] - offsets[k]; }
};

// Decided from the first 16 bytes of the file.
Layout DetectLayout(std::span<const std::uint8_t, 16> head);

// The table layout's validity rule: the words at 0, 4, 8 and 12 each have a
// zero most significant byte and non-zero low 24 bits.
bool IsValidTable(std::span<const std::uint8_t, 16> head);

// Reads the N entries of a valid table (N from bytes 0 and 1) through the read
// buffer. kReadFailed when the table cannot be read.
std::optional<Failure> BuildTableIndex(ByteSource& file, std::int64_t fileSize, std::span<const std::uint8_t, 16> head,
                                       std::span<std::uint8_t, kReadBufferSize> readBuffer, ArchiveIndex& index);

// Scans every position p with 0 <= p < fileSize - 32 for "TM++" through a
// 64 KiB window of the read buffer with a 4-byte carry-over, so memory stays
// constant whatever the size. `head` holds the file's first 16 bytes, already
// read. The stop token is checked before each window is read, so a stop
// ends even the scan of a huge archive at once: `index.stopped` is then set
// and the index is incomplete. kReadFailed when a read fails.
std::optional<Failure> ScanMarkers(ByteSource& file, std::int64_t fileSize, std::span<const std::uint8_t, 16> head,
                                   std::span<std::uint8_t, kReadBufferSize> readBuffer, ArchiveIndex& index,
                                   const std::stop_token& stop = {});

}  // namespace pallimor
