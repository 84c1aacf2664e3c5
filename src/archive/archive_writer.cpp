#include "archive/archive_writer.h"

#include <algorithm>
#include <cstring>

#include "archive/format.h"
#include "archive/limits.h"

namespace pallimor {

namespace {

constexpr std::size_t kTableHeadMinimum = kArchiveHeadSize;  // the words at 0, 4, 8 and 12 exist

// A stream of literals only: one flag byte 0xFF before every eight bytes.
// The longest stream the scheme has, used only to lengthen an archive.
void LiteralStream(std::span<const std::uint8_t> record, std::vector<std::uint8_t>& out) {
  out.clear();
  for (std::size_t i = 0; i < record.size(); i += 8) {
    out.push_back(0xFF);
    const std::size_t n = std::min<std::size_t>(8, record.size() - i);
    out.insert(out.end(), record.begin() + static_cast<std::ptrdiff_t>(i), record.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
}

bool MarkerAt(std::span<const std::uint8_t> bytes, std::size_t p) {
  return p + kMarker.size() <= bytes.size() && std::equal(kMarker.begin(), kMarker.end(), bytes.begin() + static_cast<std::ptrdiff_t>(p));
}

}  // namespace

static_assert(LzEncodedBound(kRecordBufferSize) == kMaxStreamSize);

void ArchiveWriter::Begin(Layout layout, std::uint16_t headerHigh, std::size_t images) {
  layout_ = layout;
  headerHigh_ = headerHigh;
  entries_.clear();
  archive_.assign(kMaxTableSize, 0);
  base_ = 0;
  archiveSize_ = 0;
  if (images == 0) return;
  const std::size_t count = std::min(images, kMaxChunks);
  // Left uninitialised (reserve touches no page): every byte is written
  // before it is read.
  archive_.reserve(kMaxTableSize + count * kMaxChunkSize);
  entries_.reserve(count);
  if (layout == Layout::kConcatenated) lastRecord_.reserve(kRecordBufferSize);
}

std::optional<Problem> ArchiveWriter::Add(std::span<const std::uint8_t> record, const TableEntry& entry,
                                          const std::stop_token& stop) {
  if (entries_.size() >= kMaxChunks) return Problem::kPackTooManyImages;
  if (record.size() > kRecordBufferSize) return Problem::kPackRecordTooLarge;
  const bool concatenated = layout_ == Layout::kConcatenated;
  if (concatenated && !MarkerAt(record, 0)) return Problem::kPackNoLeadingMarker;
  if (!encoder_) {
    encoder_ = std::make_unique<LzEncoder>(kRecordBufferSize);
    stream_.resize(kMaxStreamSize);
  }
  const LzEncoder::Result encoded = encoder_->Encode(record, stream_, concatenated, stop);
  if (encoded.stopped) return Problem::kStopped;
  if (!encoded.fits) return Problem::kPackRecordTooLarge;
  if (concatenated && !encoded.markerFree) return Problem::kPackMarkerInStream;
  if (encoded.size > kMaxChunkSize) return Problem::kPackChunkTooLong;
  entries_.push_back({entry, chunksSize(), encoded.size, record.size()});
  AppendChunk(std::span<const std::uint8_t>(stream_).first(encoded.size));
  // Only a last chunk shorter than the smallest archive may need its
  // literal-only form (see FinishConcatenated).
  if (concatenated) {
    if (encoded.size < static_cast<std::size_t>(kMinimumArchiveSize)) lastRecord_.assign(record.begin(), record.end());
    else lastRecord_.clear();
  }
  return std::nullopt;
}

void ArchiveWriter::AddChunk(std::span<const std::uint8_t> chunk, const TableEntry& entry) {
  entries_.push_back({entry, chunksSize(), chunk.size(), 0});
  AppendChunk(chunk);
}

void ArchiveWriter::AppendChunk(std::span<const std::uint8_t> chunk) {
  archive_.insert(archive_.end(), chunk.begin(), chunk.end());
}

std::optional<Problem> ArchiveWriter::Finish() {
  archiveSize_ = 0;
  if (entries_.empty()) return Problem::kPackTooManyImages;
  std::optional<Problem> refused;
  if (layout_ == Layout::kTable) {
    LayOutTable();
    refused = CheckTable();
  } else {
    refused = FinishConcatenated();
  }
  if (refused) archiveSize_ = 0;
  return refused;
}

void ArchiveWriter::FinishUnchecked() {
  if (layout_ == Layout::kTable) {
    LayOutTable();
    return;
  }
  if (chunksSize() < static_cast<std::size_t>(kMinimumArchiveSize)) {
    archive_.push_back(0xFF);
    archive_.resize(kMaxTableSize + static_cast<std::size_t>(kMinimumArchiveSize), 0);
  }
  base_ = kMaxTableSize;
  archiveSize_ = chunksSize();
}

void ArchiveWriter::LayOutTable() {
  const std::size_t count = entries_.size();
  const std::size_t chunks = chunksSize();
  // With a single entry the word at 12 lies past the table: a padding word
  // of 1 there passes the rule.
  const std::size_t tableSize = std::max(4 + kTableEntrySize * count, kTableHeadMinimum);
  const std::size_t padding = tableSize + chunks < static_cast<std::size_t>(kMinimumArchiveSize)
                                  ? static_cast<std::size_t>(kMinimumArchiveSize) - tableSize - chunks
                                  : 0;
  const std::size_t firstChunk = tableSize + padding;
  // More entries than an archive may hold (the tools' damaged archives):
  // their table needs more room before the chunks.
  if (firstChunk > kMaxTableSize) archive_.insert(archive_.begin(), firstChunk - kMaxTableSize, 0);
  const std::size_t chunksAt = std::max(firstChunk, kMaxTableSize);
  base_ = chunksAt - firstChunk;
  std::uint8_t* out = archive_.data() + base_;
  std::fill(out, out + firstChunk, 0);
  StoreU32(out, static_cast<std::uint32_t>(count) | (static_cast<std::uint32_t>(headerHigh_) << 16));
  if (count < 2) StoreU32(out + 12, 1);
  for (std::size_t k = 0; k < count; ++k) {
    const Entry& entry = entries_[k];
    std::uint8_t* at = out + 4 + kTableEntrySize * k;
    StoreU24(at, static_cast<std::uint32_t>(firstChunk + entry.chunkStart));
    at[3] = entry.table.byte7;
    std::uint32_t second = entry.table.secondWord;
    using Follows = TableEntry::Follows;
    if (entry.table.secondWordFollows != Follows::kNothing) {
      const std::size_t size = entry.table.secondWordFollows == Follows::kRecordSize ? entry.recordSize : entry.chunkLength;
      second = (second & 0xFF000000u) | (static_cast<std::uint32_t>(size) & 0xFFFFFFu);
    }
    StoreU32(at + 4, second);
  }
  archiveSize_ = firstChunk + chunks;
}

std::optional<Problem> ArchiveWriter::CheckTable() const {
  if (entries_.size() > kMaxChunks) return Problem::kPackTooManyImages;
  const std::size_t lastStart = archiveSize_ - entries_.back().chunkLength;
  if (lastStart >= kTableOffsetLimit) return Problem::kPackOffsetsTooLarge;
  // The readers' own rule decides (the table is at least kTableHeadMinimum bytes).
  if (!IsValidTable(bytes().first<kArchiveHeadSize>())) return Problem::kPackTableRuleBroken;
  return std::nullopt;
}

std::optional<Problem> ArchiveWriter::FinishConcatenated() {
  // The scan finds a chunk only where its marker lies below size - 32, and a
  // file under 64 bytes is no archive: when the last chunk is too short for
  // either, it is written again as literals only, which decode to the same
  // record.
  const auto lastMarkerFound = [&] {
    return chunksSize() >= static_cast<std::size_t>(kMinimumArchiveSize) &&
           entries_.back().chunkStart + kMarkerOffset + 32 < chunksSize();
  };
  if (!lastMarkerFound()) {
    LiteralStream(lastRecord_, stream_);
    std::size_t marker = 0;
    for (std::size_t p = 0; p + kMarker.size() <= stream_.size(); ++p) marker += (p != kMarkerOffset && MarkerAt(stream_, p));
    if (marker != 0) return Problem::kPackMarkerInStream;
    archive_.resize(kMaxTableSize + entries_.back().chunkStart);
    entries_.back().chunkLength = stream_.size();
    AppendChunk(stream_);
    stream_.resize(kMaxStreamSize);
    if (!lastMarkerFound()) return Problem::kPackMarkerInStream;
  }
  base_ = kMaxTableSize;
  archiveSize_ = chunksSize();
  // Exactly one marker per chunk, at its bytes 1 to 4, also across the
  // joins: otherwise the scan would cut the archive elsewhere.
  std::size_t next = 0;
  const std::span<const std::uint8_t> bytes = this->bytes();
  for (std::size_t p = 0; p + 32 < bytes.size(); ++p) {
    if (!MarkerAt(bytes, p)) continue;
    if (next >= entries_.size() || p != entries_[next].chunkStart + kMarkerOffset) return Problem::kPackMarkerInStream;
    ++next;
  }
  if (next != entries_.size()) return Problem::kPackMarkerInStream;
  return std::nullopt;
}

}  // namespace pallimor
