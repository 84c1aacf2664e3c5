#pragma once
// The one way to read an archive, image by image. Every reader of archives
// (the conversion run, grpconv info, the commands that unpack and repack)
// goes through it, so that all of them see the same layout, the same index
// and the same reason for every archive refused and every image skipped.
//
//   ArchiveReader reader(file, buffers);
//   const IndexResult opened = reader.ReadIndex();
//   if (opened.refused) ...;                       // no image at all
//   for (std::size_t k = 0; k < reader.imageCount(); ++k) {
//     const ImageResult image = reader.ReadImage(k, palette);
//     ...                                          // image.skipped, image.warnings
//   }
//
// The reader borrows the caller's fixed blocks and allocates nothing: chunk
// k is read into the read buffer, decoded into the record buffer, its strips
// rearranged into the image buffer and its palette converted into the
// caller's Palette. Each ReadImage overwrites what the previous one left.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>

#include "archive/archive_index.h"
#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/lz_codec.h"
#include "archive/palette.h"
#include "archive/problem.h"
#include "archive/progress_word.h"

namespace pallimor {

// A few problems, in the order they were found.
class ProblemList {
 public:
  static constexpr std::size_t kCapacity = 4;
  void Add(Problem problem) {
    if (count_ < kCapacity) items_[count_++] = problem;
  }
  std::span<const Problem> view() const { return {items_.data(), count_}; }
  bool empty() const { return count_ == 0; }

 private:
  std::array<Problem, kCapacity> items_{};
  std::size_t count_ = 0;
};

struct IndexResult {
  // Why the archive yields no image: kFileTooSmall, kNotAnArchive,
  // kReadFailed (with the system error of the size query or read that
  // failed, when it gave one) or kStopped (a stop request ended the marker
  // scan). Empty when the index was built.
  std::optional<Failure> refused;
  Layout layout = Layout::kTable;
  ProblemList warnings;  // kTableTruncated, kTooManyChunks: the index is still used
};

struct ImageResult {
  // Why the image cannot be shown or written (kReadFailed with the system
  // error of the read); empty when its pixels are in the image buffer.
  std::optional<Failure> skipped;
  ProblemList warnings;  // kChunkTruncated, kRecordShort: the image is still used
  // From the record's header, as soon as a record was decoded (also for an
  // image skipped after that); 0 before.
  int width = 0;
  int height = 0;
  // The decoded record as the chunk gave it: header, stored palette, strips
  // and any bytes after them, in the record buffer (empty when no chunk was
  // decoded). A record shorter than its header or strips is zero-filled in
  // the buffer up to their end, but this span keeps the decoded length.
  std::span<const std::uint8_t> record;
  LzResult decoded{};
  bool recordDecoded = false;  // a record was decoded: width, height and the palette are its own
  // The index image, width * height bytes in the image buffer, row-major, top
  // row first; empty when skipped.
  std::span<std::uint8_t> pixels;
};

class ArchiveReader {
 public:
  ArchiveReader(ByteSource& file, ArchiveBuffers& buffers) : file_(file), buffers_(buffers) {}

  // Takes the size, reads the first 16 bytes, tells `analysing` (when given)
  // that the index is being built, then decides the layout and builds the
  // index. A file under 64 bytes or whose head cannot be read is refused
  // before anything is told. A stop request ends the marker scan within one
  // 64 KiB window; the result is then refused with kStopped.
  IndexResult ReadIndex(ProgressReceiver* analysing = nullptr, const std::stop_token& stop = {});

  const ArchiveIndex& index() const { return index_; }
  std::size_t imageCount() const { return index_.count; }

  // Decodes chunk k (k < imageCount()) into the record buffer, rearranges its
  // strips into the image buffer and converts its palette into `palette`.
  // The palette is converted whenever a record was decoded, also for an
  // image skipped afterwards.
  ImageResult ReadImage(std::size_t k, Palette& palette);

 private:
  ByteSource& file_;
  ArchiveBuffers& buffers_;
  ArchiveIndex index_;
};

}  // namespace pallimor
