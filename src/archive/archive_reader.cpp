#include "archive/archive_reader.h"

#include <algorithm>
#include <cstring>

#include "archive/format.h"
#include "archive/image_record.h"

namespace pallimor {

IndexResult ArchiveReader::ReadIndex(ProgressReceiver* analysing, const std::stop_token& stop) {
  IndexResult result;
  index_ = ArchiveIndex{};
  const auto refuse = [&result](Failure failure) {
    result.refused = failure;
    return result;
  };
  const IoResult size = file_.Size();
  if (size.failed()) return refuse({Problem::kReadFailed, size.error});
  if (size.value < kMinimumArchiveSize) return refuse({Problem::kFileTooSmall});

  std::array<std::uint8_t, kArchiveHeadSize> head{};
  const IoResult got = file_.ReadAt(0, head);
  // A file that shrank below its head after its size was taken counts as
  // unreadable too.
  if (got.failed() || got.value != static_cast<std::int64_t>(head.size())) {
    return refuse({Problem::kReadFailed, got.error});
  }
  if (analysing != nullptr) analysing->Progress(ProgressWord::Analysing());

  result.layout = DetectLayout(head);
  if (result.layout == Layout::kConcatenated) {
    if (const auto failure = ScanMarkers(file_, size.value, head, buffers_.read(), index_, stop)) return refuse(*failure);
    if (index_.stopped) {
      index_ = ArchiveIndex{};
      return refuse({Problem::kStopped});
    }
  } else {
    if (!IsValidTable(head)) return refuse({Problem::kNotAnArchive});
    if (const auto failure = BuildTableIndex(file_, size.value, head, buffers_.read(), index_)) return refuse(*failure);
    if (index_.tableTruncated) result.warnings.Add(Problem::kTableTruncated);
  }
  if (index_.overflowed) result.warnings.Add(Problem::kTooManyChunks);
  return result;
}

ImageResult ArchiveReader::ReadImage(std::size_t k, Palette& palette) {
  ImageResult result;
  const auto skip = [&result](Failure failure) {
    result.skipped = failure;
    result.pixels = {};
    return result;
  };
  if (k >= index_.count) return skip({Problem::kChunkPastEnd});
  const std::int64_t length = index_.ChunkLength(k);
  if (length < 0) return skip({Problem::kChunkEndsBeforeStart});
  if (length > static_cast<std::int64_t>(kReadBufferSize)) return skip({Problem::kChunkTooLong});

  auto read = buffers_.read();
  const IoResult got = file_.ReadAt(index_.ChunkStart(k), read.first(static_cast<std::size_t>(length)));
  if (got.failed()) return skip({Problem::kReadFailed, got.error});
  if (got.value == 0 && length > 0) return skip({Problem::kChunkPastEnd});
  // Only the bytes really read are decoded: whatever the buffer still holds
  // behind them belongs to another chunk.
  if (got.value < length) result.warnings.Add(Problem::kChunkTruncated);

  auto record = buffers_.record();
  result.decoded = LzDecode(read.first(static_cast<std::size_t>(got.value)), record);
  result.record = record.first(result.decoded.written);
  // A record shorter than its header reads as zeros there, never as the
  // previous image's bytes.
  if (result.decoded.written < kRecordPixelOffset) {
    std::memset(record.data() + result.decoded.written, 0, kRecordPixelOffset - result.decoded.written);
  }
  result.width = static_cast<int>(LoadU16(record.data() + kRecordWidthOffset));
  result.height = static_cast<int>(LoadU16(record.data() + kRecordHeightOffset));
  ConvertPalette(record.subspan<kRecordPaletteOffset, kPaletteBytes>(), palette);
  result.recordDecoded = true;
  if (result.decoded.status == LzStatus::kOutputFull) return skip({Problem::kRecordTooLong});

  const std::size_t pixels = static_cast<std::size_t>(result.width) * static_cast<std::size_t>(result.height);
  if (pixels > kMaxRecordPixels) return skip({Problem::kStripsPastRecord});
  // Nothing overflows here: an empty image is shown (a black preview) and
  // written as a file without pixels.
  if (pixels == 0) result.warnings.Add(Problem::kEmptyImage);
  const std::size_t needed = kRecordPixelOffset + pixels;
  const std::size_t filled = std::max(result.decoded.written, kRecordPixelOffset);
  if (filled < needed) {
    // A cut archive: the image is still shown, but not silently.
    result.warnings.Add(Problem::kRecordShort);
    std::memset(record.data() + filled, 0, needed - filled);
  }

  auto image = buffers_.image();
  if (const auto problem = UntileStrips(record.subspan(kRecordPixelOffset, pixels), result.width, result.height, image)) {
    return skip({*problem});
  }
  result.pixels = image.first(pixels);
  return result;
}

}  // namespace pallimor
