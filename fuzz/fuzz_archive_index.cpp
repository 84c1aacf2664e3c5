// The archive index on arbitrary files of both layouts. The file is indexed
// as it stands, then (concatenated layout) with a run of zeros inserted so
// that its markers fall on other places of the 64 KiB scan window, and then
// through a source that fails or comes up short. Each index must hold
// exactly what the layout's rules give, computed here the plain way.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/format.h"
#include "fuzz_check.h"

namespace {

using namespace pallimor;
using Bytes = std::vector<std::uint8_t>;


// Reads like a file that is shorter than the size it reports (it shrank
// after the size was taken), or whose `failingRead`th read fails.
class FaultySource final : public ByteSource {
 public:
  FaultySource(std::span<const std::uint8_t> bytes, std::int64_t reportedSize, int failingRead)
      : memory_(bytes), reportedSize_(reportedSize), failingRead_(failingRead) {}
  IoResult Size() override { return {reportedSize_}; }
  IoResult ReadAt(std::int64_t offset, std::span<std::uint8_t> dst) override {
    if (reads_++ == failingRead_) return {0, EIO};
    return memory_.ReadAt(offset, dst);
  }

 private:
  MemorySource memory_;
  std::int64_t reportedSize_;
  int failingRead_;
  int reads_ = 0;
};

// Every tested position (0 <= p < size - 32) that holds "TM++".
std::vector<std::int64_t> MarkerPositions(const Bytes& file) {
  std::vector<std::int64_t> found;
  const auto size = static_cast<std::int64_t>(file.size());
  for (std::int64_t p = 1; p < size - 32; ++p) {
    const void* t = std::memchr(file.data() + p, 'T', static_cast<std::size_t>(size - 32 - p));
    if (t == nullptr) break;
    p = static_cast<const std::uint8_t*>(t) - file.data();
    if (std::memcmp(file.data() + p, "TM++", 4) == 0) found.push_back(p);
  }
  return found;
}

void CheckCommon(const ArchiveIndex& index) {
  FUZZ_CHECK(index.count <= kMaxChunks);
  if (index.overflowed) FUZZ_CHECK(index.count == kMaxChunks);
}

void CheckScan(const Bytes& file, const ArchiveIndex& index) {
  CheckCommon(index);
  const std::vector<std::int64_t> markers = MarkerPositions(file);
  const std::size_t held = std::min(markers.size(), kMaxChunks);
  FUZZ_CHECK(index.count == held);
  FUZZ_CHECK(index.overflowed == (markers.size() > kMaxChunks));
  FUZZ_CHECK(!index.tableTruncated);
  for (std::size_t k = 0; k < held; ++k) FUZZ_CHECK(index.offsets[k] == markers[k] - 1);
  const std::int64_t sentinel = index.overflowed ? markers[kMaxChunks] - 1 : static_cast<std::int64_t>(file.size());
  FUZZ_CHECK(index.offsets[index.count] == sentinel);
}

void CheckTable(const Bytes& file, const ArchiveIndex& index) {
  CheckCommon(index);
  const std::size_t declared = LoadU16(file.data());
  const std::size_t wanted = std::min(declared, kMaxChunks + 1);
  const std::size_t complete = std::min(wanted, (file.size() - 4) / 8);
  FUZZ_CHECK(index.tableTruncated == (complete < wanted));
  FUZZ_CHECK(index.count == std::min(complete, kMaxChunks));
  FUZZ_CHECK(index.overflowed == (complete > kMaxChunks));
  for (std::size_t k = 0; k <= index.count; ++k) {
    const std::int64_t expected = k < complete ? LoadU24(file.data() + 4 + 8 * k) : static_cast<std::int64_t>(file.size());
    FUZZ_CHECK(index.offsets[k] == expected);
  }
}

// The index of whatever the source yields; only the invariants that hold
// for any bytes are checked.
void CheckFaulty(const Bytes& file, std::int64_t reportedSize, int failingRead, ArchiveBuffers& buffers) {
  FaultySource source(file, reportedSize, failingRead);
  ArchiveReader reader(source, buffers);
  const IndexResult opened = reader.ReadIndex();
  if (opened.refused) return;
  const ArchiveIndex& index = reader.index();
  CheckCommon(index);
  if (opened.layout == Layout::kConcatenated) {
    for (std::size_t k = 0; k < index.count; ++k) {
      const std::int64_t p = index.offsets[k] + 1;
      FUZZ_CHECK(p >= 1 && p + 4 <= static_cast<std::int64_t>(file.size()));
      FUZZ_CHECK(std::memcmp(file.data() + p, "TM++", 4) == 0);
      FUZZ_CHECK(k == 0 || index.offsets[k] > index.offsets[k - 1]);
    }
  }
}

bool IsConcatenated(const Bytes& file) { return LoadU32(file.data() + kMarkerOffset) == kMarkerWord; }

void IndexFaithfully(const Bytes& file, ArchiveBuffers& buffers) {
  MemorySource source(file);
  ArchiveReader reader(source, buffers);
  const IndexResult opened = reader.ReadIndex();
  if (static_cast<std::int64_t>(file.size()) < kMinimumArchiveSize) {
    FUZZ_CHECK(opened.refused == Problem::kFileTooSmall);
    return;
  }
  FUZZ_CHECK(opened.layout == (IsConcatenated(file) ? Layout::kConcatenated : Layout::kTable));
  if (opened.layout == Layout::kConcatenated) {
    FUZZ_CHECK(!opened.refused);
    CheckScan(file, reader.index());
  } else if (!opened.refused) {
    CheckTable(file, reader.index());
  } else {
    FUZZ_CHECK(opened.refused == Problem::kNotAnArchive);
  }
}

// A zero run of up to 256 KiB at a place of the file, both taken from its
// last four bytes.
Bytes WithGap(const Bytes& file) {
  const std::size_t n = file.size();
  const std::size_t where = 16 + (file[n - 1] | (file[n - 2] << 8)) % (n - 15);
  const std::size_t length = ((file[n - 3] | (file[n - 4] << 8)) * 4) % 262'144;
  Bytes stretched(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(where));
  stretched.resize(where + length, 0);
  stretched.insert(stretched.end(), file.begin() + static_cast<std::ptrdiff_t>(where), file.end());
  return stretched;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return 0;  // the layout is told from the first 16 bytes
  static const std::unique_ptr<ArchiveBuffers> buffers = ArchiveBuffers::Create();
  const Bytes file(data, data + size);

  IndexFaithfully(file, *buffers);
  if (IsConcatenated(file)) IndexFaithfully(WithGap(file), *buffers);
  const int failingRead = data[size - 1] % 8;
  CheckFaulty(file, static_cast<std::int64_t>(size) + data[size - 2] * 1024, 99, *buffers);
  CheckFaulty(file, static_cast<std::int64_t>(size), failingRead, *buffers);
  return 0;
}
