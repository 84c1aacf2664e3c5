// Arbitrary bytes, cut into one to four records that start with the marker
// as real records do, packed by LzEncode and by the archive builder in both
// layouts: every chunk must decode back to its record, and the marker scan
// must find exactly the chunks the archive was built from.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/lz_codec.h"
#include "archive_builder/archive_builder.h"
#include "fuzz_check.h"

namespace {

using namespace pallimor;
using builder::Bytes;

struct Blocks {
  std::unique_ptr<ArchiveBuffers> buffers = ArchiveBuffers::Create();
  Palette palette{};
};

std::vector<Bytes> CutIntoRecords(const std::uint8_t* data, std::size_t size) {
  const std::size_t count = 1 + data[0] % 4;
  const std::size_t body = size - 1;
  std::vector<Bytes> records;
  for (std::size_t k = 0; k < count; ++k) {
    Bytes record = {'T', 'M', '+', '+'};
    record.insert(record.end(), data + 1 + body * k / count, data + 1 + body * (k + 1) / count);
    records.push_back(std::move(record));
  }
  return records;
}

// The marker may stand only at stream bytes 1 to 4.
bool MarkerOnlyWhereExpected(const Bytes& stream) {
  for (std::size_t p = 0; p + 4 <= stream.size(); ++p) {
    if (p != 1 && std::memcmp(stream.data() + p, "TM++", 4) == 0) return false;
  }
  return true;
}

void CheckDecodesTo(std::span<const std::uint8_t> chunk, const Bytes& record, bool mayGrow, Blocks& blocks) {
  const LzResult result = LzDecode(chunk, blocks.buffers->record());
  FUZZ_CHECK(result.status != LzStatus::kOutputFull);
  FUZZ_CHECK(mayGrow ? result.written >= record.size() : result.written == record.size());
  FUZZ_CHECK(std::memcmp(blocks.buffers->record().data(), record.data(), record.size()) == 0);
}

// The reader gives each chunk's whole record back, whatever its header says.
void CheckRecord(ArchiveReader& reader, std::size_t k, const Bytes& record, bool mayGrow, Blocks& blocks) {
  const ImageResult image = reader.ReadImage(k, blocks.palette);
  FUZZ_CHECK(image.recordDecoded);
  FUZZ_CHECK(mayGrow ? image.record.size() >= record.size() : image.record.size() == record.size());
  FUZZ_CHECK(std::equal(record.begin(), record.end(), image.record.begin()));
}

void CheckTableLayout(const std::vector<Bytes>& chunks, const std::vector<Bytes>& records, Blocks& blocks) {
  const Bytes archive = builder::BuildTableArchive(chunks);
  MemorySource source(archive);
  ArchiveReader reader(source, *blocks.buffers);
  const IndexResult opened = reader.ReadIndex();
  FUZZ_CHECK(!opened.refused && opened.layout == Layout::kTable);
  const ArchiveIndex& index = reader.index();
  FUZZ_CHECK(index.count == chunks.size());
  for (std::size_t k = 0; k < index.count; ++k) {
    FUZZ_CHECK(index.ChunkLength(k) == static_cast<std::int64_t>(chunks[k].size()));
    CheckRecord(reader, k, records[k], false, blocks);
  }
}

void CheckConcatenatedLayout(const std::vector<Bytes>& chunks, const std::vector<Bytes>& records, Blocks& blocks) {
  const Bytes archive = builder::BuildConcatenatedArchive(chunks);
  const auto size = static_cast<std::int64_t>(archive.size());
  // Chunk starts whose marker lies in the tested range, below size - 32;
  // a later chunk merges into the one before it.
  std::vector<std::int64_t> starts;
  std::int64_t start = 0;
  for (const Bytes& chunk : chunks) {
    if (start + 1 < size - 32) starts.push_back(start);
    start += static_cast<std::int64_t>(chunk.size());
  }
  MemorySource source(archive);
  ArchiveReader reader(source, *blocks.buffers);
  const IndexResult opened = reader.ReadIndex();
  FUZZ_CHECK(!opened.refused && opened.layout == Layout::kConcatenated);
  const ArchiveIndex& index = reader.index();
  FUZZ_CHECK(index.count == starts.size());
  for (std::size_t k = 0; k < index.count; ++k) FUZZ_CHECK(index.offsets[k] == starts[k]);
  FUZZ_CHECK(index.offsets[index.count] == size);
  // Chunks that were found whole decode to their records; the last one may
  // carry the padding or merged chunks behind it.
  for (std::size_t k = 0; k < index.count; ++k) {
    const bool whole = index.ChunkLength(k) == static_cast<std::int64_t>(chunks[k].size());
    CheckRecord(reader, k, records[k], !whole, blocks);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kRecordBufferSize / 2) return 0;
  static Blocks blocks;

  // The raw bytes without marker avoidance.
  const Bytes raw(data, data + size);
  CheckDecodesTo(LzEncode(raw, false).bytes, raw, false, blocks);

  const std::vector<Bytes> records = CutIntoRecords(data, size);
  std::vector<Bytes> chunks;
  bool markerFree = true;
  for (const Bytes& record : records) {
    LzEncoded encoded = LzEncode(record, true);
    CheckDecodesTo(encoded.bytes, record, false, blocks);
    if (encoded.markerFree) FUZZ_CHECK(MarkerOnlyWhereExpected(encoded.bytes));
    markerFree = markerFree && encoded.markerFree;
    chunks.push_back(std::move(encoded.bytes));
  }
  CheckTableLayout(chunks, records, blocks);
  if (markerFree) CheckConcatenatedLayout(chunks, records, blocks);
  return 0;
}
