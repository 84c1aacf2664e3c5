#include "archive/archive_index.h"

#include <algorithm>
#include <cstring>

namespace pallimor {

namespace {

// Appends a chunk start; past the index's capacity the start becomes the
// end sentinel instead. False once the index is full.
bool AppendChunk(ArchiveIndex& index, std::int64_t start) {
  if (index.count == kMaxChunks) {
    index.offsets[kMaxChunks] = start;
    index.overflowed = true;
    return false;
  }
  index.offsets[index.count++] = start;
  return true;
}

}  // namespace

Layout DetectLayout(std::span<const std::uint8_t, 16> head) {
  return LoadU32(head.data() + kMarkerOffset) == kMarkerWord ? Layout::kConcatenated : Layout::kTable;
}

bool IsValidTable(std::span<const std::uint8_t, 16> head) {
  for (std::size_t offset = 0; offset < 16; offset += 4) {
    const std::uint32_t word = LoadU32(head.data() + offset);
    if ((word >> 24) != 0 || (word & 0xFFFFFFu) == 0) return false;
  }
  return true;
}

std::optional<Failure> BuildTableIndex(ByteSource& file, std::int64_t fileSize, std::span<const std::uint8_t, 16> head,
                                       std::span<std::uint8_t, kReadBufferSize> readBuffer, ArchiveIndex& index) {
  index = ArchiveIndex{};
  const std::size_t declared = LoadU16(head.data());
  index.headerHigh = static_cast<std::uint16_t>(LoadU16(head.data() + 2));
  // One entry past the index's capacity is read too: its offset ends the
  // last chunk held.
  const std::size_t wanted = std::min(declared, kMaxChunks + 1);
  const IoResult got = file.ReadAt(4, readBuffer.first(wanted * kTableEntrySize));
  if (got.failed()) return Failure{Problem::kReadFailed, got.error};
  const std::size_t complete = static_cast<std::size_t>(got.value) / kTableEntrySize;
  index.tableTruncated = complete < wanted;
  for (std::size_t k = 0; k < complete; ++k) {
    const std::uint8_t* entry = readBuffer.data() + kTableEntrySize * k;
    const std::int64_t start = LoadU24(entry);
    if (k < kMaxChunks) index.entries[k] = TableEntry{entry[3], LoadU32(entry + 4)};
    if (!AppendChunk(index, start)) return std::nullopt;
  }
  index.offsets[index.count] = fileSize;
  return std::nullopt;
}

std::optional<Failure> ScanMarkers(ByteSource& file, std::int64_t fileSize, std::span<const std::uint8_t, 16> head,
                                   std::span<std::uint8_t, kReadBufferSize> readBuffer, ArchiveIndex& index,
                                   const std::stop_token& stop) {
  index = ArchiveIndex{};
  std::uint8_t* window = readBuffer.data();
  std::memcpy(window, head.data(), head.size());
  if (stop.stop_requested()) {
    index.stopped = true;
    return std::nullopt;
  }
  const IoResult firstRead = file.ReadAt(16, readBuffer.subspan(16, kScanWindowSize - 16));
  if (firstRead.failed()) return Failure{Problem::kReadFailed, firstRead.error};

  const std::int64_t endOfTests = fileSize - 32;  // positions from here on are never tested
  std::int64_t base = 0;                          // file position of window[0]
  std::size_t valid = 16 + static_cast<std::size_t>(firstRead.value);  // bytes of the window that hold file data
  for (;;) {
    // Positions whose word lies wholly in the window's data, below the end
    // of the tested range; a short read (a file that shrank) ends early.
    std::size_t testable = valid >= 4 ? valid - 3 : 0;
    testable = std::min<std::size_t>(testable, kScanWindowSize - 4);
    if (base + static_cast<std::int64_t>(testable) > endOfTests) {
      testable = endOfTests > base ? static_cast<std::size_t>(endOfTests - base) : 0;
    }
    for (std::size_t t = 0; t < testable; ++t) {
      const void* hit = std::memchr(window + t, 'T', testable - t);
      if (hit == nullptr) break;
      t = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - window);
      if (LoadU32(window + t) != kMarkerWord) continue;
      const std::int64_t position = base + static_cast<std::int64_t>(t);
      if (position == 0) continue;  // no chunk can start before the file
      if (!AppendChunk(index, position - 1)) return std::nullopt;
    }
    const std::int64_t next = base + static_cast<std::int64_t>(kScanWindowSize - 4);
    if (next >= endOfTests || valid < kScanWindowSize) break;
    if (stop.stop_requested()) {
      index.stopped = true;
      break;
    }
    // Carry the last four bytes over and read the next 65,532 behind them.
    std::memmove(window, window + kScanWindowSize - 4, 4);
    const IoResult got = file.ReadAt(base + static_cast<std::int64_t>(kScanWindowSize),
                                     readBuffer.subspan(4, kScanWindowSize - 4));
    if (got.failed()) return Failure{Problem::kReadFailed, got.error};
    base = next;
    valid = 4 + static_cast<std::size_t>(got.value);
  }
  index.offsets[index.count] = fileSize;
  return std::nullopt;
}

}  // namespace pallimor
