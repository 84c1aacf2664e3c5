#include "cli/info_command.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "archive/archive_index.h"
#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/image_record.h"
#include "archive/lz_codec.h"
#include "archive/palette.h"
#include "archive/problem.h"
#include "cli/archive_list.h"
#include "cli/convert_command.h"

namespace pallimor::cli {

namespace {

constexpr std::string_view kColumns = "  image   width  height    offset     length  partial alpha";

struct ImageFacts {
  std::size_t width = 0;
  std::size_t height = 0;
  bool partialAlpha = false;
  std::string_view note;  // why a conversion would skip or shorten the image
};

class ArchiveDescriber {
 public:
  ArchiveDescriber(ArchiveBuffers& buffers, Console& console) : buffers_(buffers), console_(console) {}

  // False when the archive cannot be read or is none.
  bool Describe(const std::string& path) {
    FileSource file(path);
    const std::int64_t size = file.IsOpen() ? file.Size() : -1;
    std::array<std::uint8_t, 16> head{};
    if (size < 0 || (size >= kMinimumArchiveSize && file.ReadAt(0, head) != 16)) return Fail(path, Problem::kReadFailed);
    if (size < kMinimumArchiveSize) return Fail(path, Problem::kFileTooSmall);

    const Layout layout = DetectLayout(head);
    if (layout == Layout::kTable && !IsValidTable(head)) return Fail(path, Problem::kNotAnArchive);
    index_ = ArchiveIndex{};
    const bool indexed = layout == Layout::kTable ? BuildTableIndex(file, size, head, buffers_.read(), index_)
                                                  : ScanMarkers(file, size, head, buffers_.read(), index_);
    if (!indexed) return Fail(path, Problem::kReadFailed);

    Print("%s: %s layout, %zu image(s)", path.c_str(), layout == Layout::kTable ? "table" : "concatenated",
          index_.count);
    if (index_.tableTruncated) console_.Warning(path + ": " + std::string(pallimor::Describe(Problem::kTableTruncated)));
    if (index_.overflowed) console_.Warning(path + ": " + std::string(pallimor::Describe(Problem::kTooManyChunks)));
    if (index_.count > 0) console_.Result(kColumns);
    for (std::size_t k = 0; k < index_.count; ++k) PrintImage(file, k);
    return true;
  }

 private:
  bool Fail(const std::string& path, Problem problem) {
    console_.Error(path + ": " + std::string(pallimor::Describe(problem)));
    return false;
  }

  ImageFacts Examine(ByteSource& file, std::size_t k) {
    ImageFacts facts;
    const std::int64_t length = index_.ChunkLength(k);
    if (length < 0) return {0, 0, false, pallimor::Describe(Problem::kChunkEndsBeforeStart)};
    if (length > static_cast<std::int64_t>(kReadBufferSize)) return {0, 0, false, pallimor::Describe(Problem::kChunkTooLong)};
    auto read = buffers_.read();
    const std::int64_t got = file.ReadAt(index_.ChunkStart(k), read.first(static_cast<std::size_t>(length)));
    if (got < 0) return {0, 0, false, pallimor::Describe(Problem::kReadFailed)};

    auto record = buffers_.record();
    std::memset(record.data(), 0, kRecordPixelOffset);  // a short record reads as zeros
    const LzResult decoded = LzDecode(read.first(static_cast<std::size_t>(got)), record);
    facts.width = LoadU16(record.data() + kRecordWidthOffset);
    facts.height = LoadU16(record.data() + kRecordHeightOffset);
    ConvertPalette(record.subspan<kRecordPaletteOffset, kPaletteBytes>(), palette_);
    facts.partialAlpha = HasPartialAlpha(palette_);
    if (got < length) facts.note = pallimor::Describe(Problem::kChunkTruncated);
    if (decoded.status == LzStatus::kOutputFull) facts.note = pallimor::Describe(Problem::kRecordTooLong);
    if (facts.width * facts.height > kRecordBufferSize - kRecordPixelOffset) {
      facts.note = pallimor::Describe(Problem::kStripsPastRecord);
    }
    if (facts.width * facts.height == 0) facts.note = pallimor::Describe(Problem::kEmptyImage);
    return facts;
  }

  void PrintImage(ByteSource& file, std::size_t k) {
    const ImageFacts facts = Examine(file, k);
    Print("  %5zu  %6zu  %6zu  0x%06" PRIx64 "  %9" PRId64 "  %-13s  %.*s", k, facts.width, facts.height,
          static_cast<std::uint64_t>(index_.ChunkStart(k)), index_.ChunkLength(k), facts.partialAlpha ? "yes" : "no",
          static_cast<int>(facts.note.size()), facts.note.data());
  }

  template <typename... Args>
  void Print(const char* format, Args... args) {
    const int length = std::snprintf(line_.data(), line_.size(), format, args...);
    if (length < 0) return;
    std::string_view text(line_.data(), std::min<std::size_t>(static_cast<std::size_t>(length), line_.size() - 1));
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    console_.Result(text);
  }

  ArchiveBuffers& buffers_;
  Console& console_;
  ArchiveIndex index_;
  Palette palette_{};
  std::array<char, 1024> line_{};
};

}  // namespace

int RunInfo(const std::vector<std::string>& paths, Console& console) {
  const ArchiveList list = CollectArchives(paths, console);
  auto buffers = ArchiveBuffers::Create();
  if (!buffers) {
    console.Error("not enough memory");
    return kExitFailure;
  }
  ArchiveDescriber describer(*buffers, console);
  bool failed = list.failed;
  for (const std::string& path : list.paths) failed = !describer.Describe(path) || failed;
  return failed ? kExitFailure : 0;
}

}  // namespace pallimor::cli
