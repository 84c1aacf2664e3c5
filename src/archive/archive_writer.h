#pragma once
// Laying out an archive from its image records: each record is compressed
// with LzEncode and placed in the table layout (count, 24-bit chunk offsets,
// each entry's byte 7 and second word as given) or the concatenated layout
// (chunks back to back, the marker "TM++" only at each chunk's bytes 1 to 4).
// Whatever the archive readers would not read back as the same records is
// refused: offsets past 24 bits, a table that breaks the validity rule, a
// chunk longer than the read buffer, a marker inside a stream.
//
//   ArchiveWriter writer;
//   writer.Begin(Layout::kTable, 0, n);    // blocks for n images made once
//
// The archive is held whole, since it is written in one piece (temporary +
// rename): Begin reserves, uninitialised, room for the table and n of the
// longest chunks (at most kMaxArchiveSize bytes for 383 images), and the
// chunks are compressed into one stream block and copied into it in place,
// so no Add allocates and only the pages the archive reaches are touched.
//   for (...) if (auto p = writer.Add(record, entry)) ...;
//   if (auto p = writer.Finish()) ...;
//   Write(writer.bytes());

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "archive/archive_index.h"
#include "archive/limits.h"
#include "archive/lz_codec.h"
#include "archive/problem.h"

namespace pallimor {

class ArchiveWriter {
 public:
  ArchiveWriter() = default;

  // Starts a new archive. `headerHigh` is the table layout's header word
  // bytes 2 and 3 (little-endian), beside the count. `images`: how many Add
  // will take, the blocks for them made here; 0 (the tools that build
  // archives of every kind) lets the blocks grow as chunks come.
  void Begin(Layout layout, std::uint16_t headerHigh = 0, std::size_t images = 0);

  // Compresses one record and appends its chunk. A refusal leaves the
  // archive as it was; so does a stop request, seen while the record is
  // compressed (kStopped).
  std::optional<Problem> Add(std::span<const std::uint8_t> record, const TableEntry& entry = {},
                             const std::stop_token& stop = {});

  // Appends a chunk as it stands, unchecked: for the tools that build
  // archives of every kind, damaged ones included.
  void AddChunk(std::span<const std::uint8_t> chunk, const TableEntry& entry = {});

  // Lays out the table (or pads a short concatenated archive to 64 bytes) and
  // checks what the readers need. After a refusal bytes() is empty.
  std::optional<Problem> Finish();
  // Lays out the archive whatever it holds (any count, any offsets, any
  // markers). A concatenated archive under 64 bytes gets a flag byte of
  // literals and zeros behind its last chunk, which lengthen its last record.
  void FinishUnchecked();

  std::span<const std::uint8_t> bytes() const { return {archive_.data() + base_, archiveSize_}; }
  std::size_t count() const { return entries_.size(); }
  // Size of chunk k of the finished archive.
  std::size_t chunkLength(std::size_t k) const { return entries_[k].chunkLength; }

 private:
  struct Entry {
    TableEntry table;
    std::size_t chunkStart = 0;  // from the first chunk
    std::size_t chunkLength = 0;
    std::size_t recordSize = 0;
  };

  void LayOutTable();
  std::optional<Problem> CheckTable() const;
  std::optional<Problem> FinishConcatenated();
  std::size_t chunksSize() const { return archive_.size() - kMaxTableSize; }
  void AppendChunk(std::span<const std::uint8_t> chunk);

  std::unique_ptr<LzEncoder> encoder_;  // made by the first Add, for records up to the record buffer
  Layout layout_ = Layout::kTable;
  std::uint16_t headerHigh_ = 0;
  std::vector<Entry> entries_;
  std::vector<std::uint8_t> stream_;  // one compressed record, kMaxStreamSize bytes, made by the first Add
  // The record of a short last chunk, for the literal-only form of a short
  // concatenated archive.
  std::vector<std::uint8_t> lastRecord_;
  // kMaxTableSize bytes of room for the table, then the chunks back to back.
  // The finished archive starts at base_, its table just before the chunks.
  std::vector<std::uint8_t> archive_;
  std::size_t base_ = 0;
  std::size_t archiveSize_ = 0;
};

}  // namespace pallimor
