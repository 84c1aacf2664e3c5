/*
 * Prints a description of each archive: a line with its layout and image count, then a table with
 * one row per image. RunInfo collects the paths and makes one set of buffers, which a single
 * ArchiveDescriber uses for all archives in turn. Each image is read through ArchiveReader to
 * learn its size, palette and problems, but no image file is written. A failed archive is reported
 * and the next one still gets its turn.
 */
#include "cli/info_command.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "archive/archive_reader.h"
#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/palette.h"
#include "archive/problem.h"
#include "cli/archive_list.h"
#include "cli/convert_command.h"

namespace pallimor::cli {

namespace {

// The headings line up with the field widths of the format in PrintImage, so change both together.
// The notes at the end of a row have no heading.
constexpr std::string_view kColumns = "  image   width  height    offset     length  partial alpha";

class ArchiveDescriber {
 public:
  ArchiveDescriber(ArchiveBuffers& buffers, Console& console) : buffers_(buffers), console_(console) {}

  // False when the archive cannot be read or is none.
  bool PrintArchive(const std::string& path) {
    FileSource file(path);
    if (!file.IsOpen()) return Fail(path, {Problem::kReadFailed, file.openError()});
    ArchiveReader reader(file, buffers_);
    // The index comes first: the image count and the rows below are taken from the reader after
    // it.
    const IndexResult opened = reader.ReadIndex();
    if (opened.refused) return Fail(path, *opened.refused);

    Print("%s: %s layout, %zu image(s)", path.c_str(), opened.layout == Layout::kTable ? "table" : "concatenated",
          reader.imageCount());
    for (const Problem warning : opened.warnings.view()) {
      console_.Warning(path + ": " + std::string(pallimor::Describe(warning)));
    }
    if (reader.imageCount() > 0) console_.Result(kColumns);
    for (std::size_t k = 0; k < reader.imageCount(); ++k) PrintImage(reader, k);
    return true;
  }

 private:
  // Returns false in every case, so that PrintArchive can report and return in one statement.
  bool Fail(const std::string& path, Failure failure) {
    std::string line = path + ": " + std::string(pallimor::Describe(failure.problem));
    const std::string_view reason = SystemReason(failure.systemError, reason_);
    if (!reason.empty()) line += ": " + std::string(reason);
    console_.Error(line);
    return false;
  }

  // The note names every problem the conversion would report for the image,
  // in the same order: its warnings, then why it is skipped, apart by " | ".
  std::string_view Notes(const ImageResult& image) {
    std::size_t length = 0;
    const auto add = [&](std::string_view text) {
      const std::string_view separator = length == 0 ? "" : " | ";
      for (const std::string_view part : {separator, text}) {
        // Copies no more than still fits. With 500 of the 512 bytes used, a separator takes 3 and
        // the text its first 9; after that every part is cut to nothing. The view returned points
        // into notes_, so the next call overwrites it.
        const std::size_t n = std::min(part.size(), notes_.size() - length);
        std::copy_n(part.data(), n, notes_.data() + length);
        length += n;
      }
    };
    for (const Problem warning : image.warnings.view()) add(pallimor::Describe(warning));
    if (image.skipped) add(pallimor::Describe(image.skipped->problem));
    if (const std::string_view reason = SystemReason(image.skipped ? image.skipped->systemError : 0, reason_); !reason.empty()) {
      add(reason);
    }
    return {notes_.data(), length};
  }

  void PrintImage(ArchiveReader& reader, std::size_t k) {
    const ImageResult image = reader.ReadImage(k, palette_);
    // palette_ is reused from image to image, so it is looked at only when this image's record was
    // decoded.
    const bool partialAlpha = image.recordDecoded && HasPartialAlpha(palette_);
    const std::string_view notes = Notes(image);
    const ArchiveIndex& index = reader.index();
    Print("  %5zu  %6d  %6d  0x%06" PRIx64 "  %9" PRId64 "  %-13s  %.*s", k, image.width, image.height,
          static_cast<std::uint64_t>(index.ChunkStart(k)), index.ChunkLength(k), partialAlpha ? "yes" : "no",
          static_cast<int>(notes.size()), notes.data());
  }

  template <typename... Args>
  void Print(const char* format, Args... args) {
    // snprintf returns the length the whole text would have had, which can exceed the buffer. A
    // text of 1500 characters is cut to the 1023 that were stored; a negative result means an
    // error, and nothing is printed.
    const int length = std::snprintf(line_.data(), line_.size(), format, args...);
    if (length < 0) return;
    std::string_view text(line_.data(), std::min<std::size_t>(static_cast<std::size_t>(length), line_.size() - 1));
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    console_.Result(text);
  }

  ArchiveBuffers& buffers_;
  Console& console_;
  Palette palette_{};
  std::array<char, 512> notes_{};
  std::array<char, 256> reason_{};
  std::array<char, 1024> line_{};
};

}  // namespace

int RunInfo(const std::vector<std::string>& paths, Console& console) {
  const ArchiveList list = CollectArchives(paths, false, console);
  auto buffers = ArchiveBuffers::Create();
  if (!buffers) {
    console.Error("not enough memory");
    return kExitFailure;
  }
  ArchiveDescriber describer(*buffers, console);
  bool failed = list.failed;
  // PrintArchive stands on the left of ||, so it runs for every path even after an earlier one
  // failed.
  for (const std::string& path : list.paths) failed = !describer.PrintArchive(path) || failed;
  return failed ? kExitFailure : kExitSuccess;
}

}  // namespace pallimor::cli
