#include "cli/info_command.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/archive_reader.h"
#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/palette.h"
#include "archive/problem.h"
#include "cli/archive_list.h"
#include "cli/convert_command.h"

namespace pallimor::cli {

namespace {

constexpr std::string_view kColumns = "  image   width  height    offset     length  partial alpha";

// What info tells of one image.
struct ImageFacts {
  std::size_t number = 0;
  int width = 0;
  int height = 0;
  std::int64_t offset = 0;
  std::int64_t length = 0;
  bool partialAlpha = false;
  // Every problem the conversion would report for the image, in its order:
  // its warnings, then why it is skipped (with the system's reason).
  std::vector<std::string> problems;
};

// The table: one line per archive and per image.
class TableForm {
 public:
  explicit TableForm(Console& console) : console_(console) {}

  void Archive(const std::string& path, Layout layout, std::size_t images) {
    console_.Result(path + ": " + (layout == Layout::kTable ? "table" : "concatenated") + " layout, " +
                    std::to_string(images) + " image(s)");
    if (images > 0) console_.Result(kColumns);
  }

  void Image(const ImageFacts& image) {
    const int length =
        std::snprintf(row_.data(), row_.size(), "  %5zu  %6d  %6d  0x%06" PRIx64 "  %9" PRId64 "  %-13s",
                      image.number, image.width, image.height, static_cast<std::uint64_t>(image.offset),
                      image.length, image.partialAlpha ? "yes" : "no");
    line_.assign(row_.data(), length < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), row_.size() - 1));
    line_ += "  ";
    for (std::size_t i = 0; i < image.problems.size(); ++i) {
      if (i > 0) line_ += " | ";
      line_ += image.problems[i];
    }
    while (!line_.empty() && line_.back() == ' ') line_.pop_back();
    console_.Result(line_);
  }

  void EndArchive() {}
  void Failed(const std::string&, const std::string&) {}
  void Finish() {}

 private:
  Console& console_;
  std::array<char, 128> row_{};
  std::string line_;
};

// One JSON document: {"archives": [...]}, an archive a line, each either
// {"path", "layout", "warnings", "images": [...]} or {"path", "problem"}.
class JsonForm {
 public:
  explicit JsonForm(Console& console) : console_(console) {}

  void Archive(const std::string& path, Layout layout, std::size_t) {
    archive_ = nlohmann::ordered_json::object();
    archive_["path"] = path;
    archive_["layout"] = layout == Layout::kTable ? "table" : "concatenated";
    archive_["warnings"] = nlohmann::ordered_json::array();
    archive_["images"] = nlohmann::ordered_json::array();
  }
  void Warning(const std::string& text) { archive_["warnings"].push_back(text); }

  void Image(const ImageFacts& image) {
    archive_["images"].push_back({{"number", image.number},
                                  {"width", image.width},
                                  {"height", image.height},
                                  {"offset", image.offset},
                                  {"length", image.length},
                                  {"partialAlpha", image.partialAlpha},
                                  {"problems", image.problems}});
  }

  void EndArchive() { Emit(); }

  void Failed(const std::string& path, const std::string& problem) {
    archive_ = {{"path", path}, {"problem", problem}};
    Emit();
  }

  void Finish() {
    if (!started_) {
      console_.Result("{\"archives\": []}");
      return;
    }
    console_.Result(pending_);
    console_.Result("]}");
  }

 private:
  // Each archive's line waits for the next, which tells whether it takes a
  // comma.
  void Emit() {
    if (!started_) console_.Result("{\"archives\": [");
    if (started_) console_.Result(pending_ + ",");
    started_ = true;
    // Paths are bytes: any that are not UTF-8 are shown as U+FFFD.
    pending_ = archive_.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }

  Console& console_;
  nlohmann::ordered_json archive_;
  std::string pending_;
  bool started_ = false;
};

template <typename Form>
class ArchiveDescriber {
 public:
  ArchiveDescriber(ArchiveBuffers& buffers, Console& console, Form& form)
      : buffers_(buffers), console_(console), form_(form) {}

  // False when the archive cannot be read or is none.
  bool PrintArchive(const std::string& path) {
    FileSource file(path);
    if (!file.IsOpen()) return Fail(path, {Problem::kReadFailed, file.openError()});
    ArchiveReader reader(file, buffers_);
    const IndexResult opened = reader.ReadIndex();
    if (opened.refused) return Fail(path, *opened.refused);

    form_.Archive(path, opened.layout, reader.imageCount());
    for (const Problem warning : opened.warnings.view()) {
      const std::string text(pallimor::Describe(warning));
      console_.Warning(path + ": " + text);
      if constexpr (std::is_same_v<Form, JsonForm>) form_.Warning(text);
    }
    for (std::size_t k = 0; k < reader.imageCount(); ++k) form_.Image(Facts(reader, k));
    form_.EndArchive();
    return true;
  }

 private:
  bool Fail(const std::string& path, Failure failure) {
    std::string problem(pallimor::Describe(failure.problem));
    const std::string_view reason = SystemReason(failure.systemError, reason_);
    if (!reason.empty()) problem += ": " + std::string(reason);
    console_.Error(path + ": " + problem);
    form_.Failed(path, problem);
    return false;
  }

  const ImageFacts& Facts(ArchiveReader& reader, std::size_t k) {
    const ImageResult image = reader.ReadImage(k, palette_);
    const ArchiveIndex& index = reader.index();
    facts_.number = k;
    facts_.width = image.width;
    facts_.height = image.height;
    facts_.offset = index.ChunkStart(k);
    facts_.length = index.ChunkLength(k);
    facts_.partialAlpha = image.recordDecoded && HasPartialAlpha(palette_);
    facts_.problems.clear();
    for (const Problem warning : image.warnings.view()) facts_.problems.emplace_back(pallimor::Describe(warning));
    if (image.skipped) {
      std::string skipped(pallimor::Describe(image.skipped->problem));
      if (const std::string_view reason = SystemReason(image.skipped->systemError, reason_); !reason.empty()) {
        skipped.append(": ").append(reason);
      }
      facts_.problems.push_back(std::move(skipped));
    }
    return facts_;
  }

  ArchiveBuffers& buffers_;
  Console& console_;
  Form& form_;
  Palette palette_{};
  ImageFacts facts_;  // reused from image to image
  std::array<char, 256> reason_{};
};

template <typename Form>
int Describe(const std::vector<std::string>& paths, Console& console) {
  const ArchiveList list = CollectArchives(paths, false, console);
  auto buffers = ArchiveBuffers::Create();
  if (!buffers) {
    console.Error("not enough memory");
    return kExitFailure;
  }
  Form form(console);
  ArchiveDescriber<Form> describer(*buffers, console, form);
  bool failed = list.failed;
  for (const std::string& path : list.paths) failed = !describer.PrintArchive(path) || failed;
  form.Finish();
  return failed ? kExitFailure : kExitSuccess;
}

}  // namespace

int RunInfo(const std::vector<std::string>& paths, InfoForm form, Console& console) {
  return form == InfoForm::kJson ? Describe<JsonForm>(paths, console) : Describe<TableForm>(paths, console);
}

}  // namespace pallimor::cli
