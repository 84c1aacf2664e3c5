#include "archive/conversion.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "archive/archive_index.h"
#include "archive/image_record.h"
#include "archive/lz_codec.h"

namespace pallimor {

namespace {

class Run {
 public:
  Run(ByteSource& file, std::string_view baseName, ArchiveBuffers& buffers, Palette& palette, ConversionHooks hooks)
      : file_(file), baseName_(baseName), buffers_(buffers), palette_(palette), hooks_(hooks) {}

  RunResult Execute() {
    const std::int64_t size = file_.Size();
    if (size < 0) return Fail(RunOutcome::kReadFailed, Problem::kReadFailed);
    if (size < kMinimumArchiveSize) return Fail(RunOutcome::kTooSmall, Problem::kFileTooSmall);

    std::array<std::uint8_t, 16> head{};
    if (file_.ReadAt(0, head) != static_cast<std::int64_t>(head.size())) {
      return Fail(RunOutcome::kReadFailed, Problem::kReadFailed);
    }
    hooks_.progress.Progress(ProgressWord::Analysing());

    if (!BuildIndex(size, head)) return result_;
    result_.imageCount = index_.count;
    for (std::size_t k = 0; k < index_.count; ++k) {
      if (Stopped()) return result_;
      hooks_.progress.Progress(ProgressWord::Image(index_.count, k));
      if (Stopped()) return result_;
      ConvertImage(k);
    }
    return result_;
  }

 private:
  bool BuildIndex(std::int64_t size, std::span<const std::uint8_t, 16> head) {
    if (DetectLayout(head) == Layout::kConcatenated) {
      if (!ScanMarkers(file_, size, head, buffers_.read(), index_)) {
        Fail(RunOutcome::kReadFailed, Problem::kReadFailed);
        return false;
      }
    } else {
      if (!IsValidTable(head)) {
        Fail(RunOutcome::kNotAnArchive, Problem::kNotAnArchive);
        return false;
      }
      if (!BuildTableIndex(file_, size, head, buffers_.read(), index_)) {
        Fail(RunOutcome::kReadFailed, Problem::kReadFailed);
        return false;
      }
      if (index_.tableTruncated) Report(Problem::kTableTruncated);
    }
    if (index_.overflowed) Report(Problem::kTooManyChunks);
    return true;
  }

  void ConvertImage(std::size_t k) {
    const int number = static_cast<int>(k);
    const std::int64_t length = index_.ChunkLength(k);
    if (length < 0) return Skip(Problem::kChunkEndsBeforeStart, number);
    if (length > static_cast<std::int64_t>(kReadBufferSize)) return Skip(Problem::kChunkTooLong, number);

    auto read = buffers_.read();
    const std::int64_t got = file_.ReadAt(index_.ChunkStart(k), read.first(static_cast<std::size_t>(length)));
    if (got < 0) return Skip(Problem::kReadFailed, number);
    if (got == 0 && length > 0) return Skip(Problem::kChunkPastEnd, number);
    // Only the bytes really read are decoded: whatever the buffer still holds
    // behind them belongs to another chunk.
    if (got < length) Report(Problem::kChunkTruncated, number);

    auto record = buffers_.record();
    const LzResult decoded = LzDecode(read.first(static_cast<std::size_t>(got)), record);
    if (decoded.status == LzStatus::kOutputFull) return Skip(Problem::kRecordTooLong, number);

    // A record shorter than its header or its strips reads as zeros there,
    // never as the previous image's bytes.
    if (decoded.written < kRecordPixelOffset) {
      std::memset(record.data() + decoded.written, 0, kRecordPixelOffset - decoded.written);
    }
    const std::size_t width = LoadU16(record.data() + kRecordWidthOffset);
    const std::size_t height = LoadU16(record.data() + kRecordHeightOffset);
    const std::size_t pixels = width * height;
    if (pixels > kRecordBufferSize - kRecordPixelOffset) return Skip(Problem::kStripsPastRecord, number);
    if (pixels == 0) return Skip(Problem::kEmptyImage, number);
    const std::size_t needed = kRecordPixelOffset + pixels;
    const std::size_t filled = std::max(decoded.written, kRecordPixelOffset);
    if (filled < needed) {
      // A cut archive: the image is still shown, but not silently.
      Report(Problem::kRecordShort, number);
      std::memset(record.data() + filled, 0, needed - filled);
    }

    auto image = buffers_.image();
    UntileStrips(record.subspan(kRecordPixelOffset, pixels), static_cast<int>(width), static_cast<int>(height), image);
    ConvertPalette(record.subspan<kRecordPaletteOffset, kPaletteBytes>(), palette_);

    if (Stopped()) return;
    DecodedImage decodedImage{image, static_cast<int>(width), static_cast<int>(height), palette_};
    hooks_.sink.RenderImage(decodedImage, baseName_, number);
    ++result_.imagesRendered;
  }

  bool Stopped() {
    if (!hooks_.stop.stop_requested()) return false;
    result_.outcome = RunOutcome::kStopped;
    return true;
  }

  void Report(Problem problem, int imageNumber = -1) { hooks_.problems.Report({problem, imageNumber}); }

  void Skip(Problem problem, int imageNumber) {
    Report(problem, imageNumber);
    ++result_.imagesSkipped;
  }

  RunResult Fail(RunOutcome outcome, Problem problem) {
    Report(problem);
    result_.outcome = outcome;
    return result_;
  }

  ByteSource& file_;
  std::string_view baseName_;
  ArchiveBuffers& buffers_;
  Palette& palette_;
  ConversionHooks hooks_;
  ArchiveIndex index_;
  RunResult result_;
};

}  // namespace

RunResult ConvertArchive(ByteSource& file, std::string_view baseName, ArchiveBuffers& buffers, Palette& palette,
                         ConversionHooks hooks) {
  return Run(file, baseName, buffers, palette, hooks).Execute();
}

}  // namespace pallimor
