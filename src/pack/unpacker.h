#pragma once
// Unpacking archives: for each, the folder DIR/BASE/ with one PNG file per
// image, made as a conversion to PNG makes them (8-bit, the palette and its
// transparency), and archive.json with everything else of the archive that
// packing needs to rebuild it byte for byte (pack/manifest.h).
//
//   std::unique_ptr<Unpacker> unpacker = Unpacker::Create(directory);  // blocks made once
//   UnpackedArchive done;
//   if (auto failure = unpacker->Unpack(path, problems, stop, done)) ...;
//
// The archive's own problems (refused, an image skipped or not written, the
// warnings) go to `problems` as a conversion reports them; a failure that
// ends the archive's unpacking is returned, with its line.

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "archive/buffers.h"
#include "archive/palette.h"
#include "archive/problem.h"
#include "archive/progress_word.h"
#include "output/png_writer.h"
#include "pack/pack_failure.h"

namespace pallimor::pack {

struct UnpackedArchive {
  std::size_t images = 0;  // PNG files written, each named in archive.json
  std::string folder;      // DIR/BASE/, where they are
  bool replaced = false;   // the folder held files, written over with `force`
};

class Unpacker {
 public:
  // `directory`: empty (the current folder) or ending in '/', made by the
  // caller. nullptr when the memory cannot be had.
  static std::unique_ptr<Unpacker> Create(std::string directory);

  // Unpacks the archive at `path`. Returns the failure that ended it: the
  // archive cannot be opened (kReadFailed), its folder holds files and
  // `force` is false (kWouldReplace, naming the folder and a file; nothing
  // is written), another archive of this unpacker had the same base name
  // (kSameFolderTwice, naming both), its folder cannot be made
  // (kCannotMakeFolder), archive.json cannot be written (kCannotWrite), an
  // image could not be unpacked (kUnpackIncomplete: the others are written),
  // a stop request came (kStopped: the PNG files written are complete), or
  // memory ran out (kOutOfMemory). Before the first image, archive.json is
  // made the mark of an unfinished unpack (UnfinishedManifest), which pack
  // refuses; only a whole unpack replaces it with the manifest. An archive refused by the
  // reader, and images skipped, are reported to `problems` as well.
  std::optional<PackFailure> Unpack(const std::string& path, bool force, ProblemReceiver& problems,
                                    std::stop_token stop, UnpackedArchive& done);

  // The folders below the directory ("a/b/", made by the caller) that the
  // next archives' folders go to: DIR/a/b/BASE/. Empty, as at the start,
  // for the directory itself.
  void SetSubfolder(std::string subfolder) { subfolder_ = std::move(subfolder); }

  // Starts a new run: the folders filled so far are forgotten, so that an
  // unpacker kept for many runs (the desktop program's) refuses a second
  // archive of one base name only within a run.
  void BeginRun() { made_.clear(); }

  // Where Unpack tells its progress, as a conversion tells it: analysing
  // while the index is read, then each image as it is started. nullptr (the
  // default) tells nobody.
  void ReportProgressTo(ProgressReceiver* progress) { progress_ = progress; }

 private:
  Unpacker() = default;
  std::optional<PackFailure> UnpackArchive(const std::string& path, bool force, ProblemReceiver& problems,
                                           std::stop_token stop, UnpackedArchive& done);

  std::string directory_;
  std::string subfolder_;
  std::unique_ptr<ArchiveBuffers> buffers_;
  std::unique_ptr<PngWriter> writer_;
  Palette palette_{};
  ProgressReceiver* progress_ = nullptr;
  // The folders this unpacker has filled, each with the archive unpacked
  // into it.
  std::vector<std::pair<std::string, std::string>> made_;
};

}  // namespace pallimor::pack
