#pragma once
// Building an archive from a folder that unpacking made (its archive.json
// and the images it names, edited or not), or from a folder of PNG and BMP
// files without a manifest, which are then taken in name order.
//
//   std::unique_ptr<Packer> packer = Packer::Create();   // blocks made once
//   ArchiveWriter writer;
//   std::vector<std::string> notes;                      // warnings, one line each
//   if (auto failure = packer->Pack(folder, {}, writer, notes, stop)) ...;  // failure->message
//   Write(writer.bytes());
//
// An image is found under its manifest name or the same base name with the
// other extension (an editor's SCENE00.BMP for SCENE00.PNG). Its pixels are
// matched to the manifest's palette, which keeps its order: a pixel of
// opacity 0 to a fully transparent entry whatever its colour, the entries
// of a reordered or cut-down palette by colour and opacity; with `remap`, a
// colour outside the palette to its nearest entry of the same opacity class.
//
// Each image is read, decoded and laid out as a record in blocks made once
// and reused, so packing allocates nothing per image; only the manifest,
// read and parsed once per folder, allocates.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/progress_word.h"
#include "pack/image_reader.h"
#include "pack/manifest.h"
#include "pack/pack_failure.h"

namespace pallimor::pack {

struct PackOptions {
  bool remap = false;  // colours outside the palette become their nearest entries
  // Told the image count and the number of each image as it is started, as
  // a conversion tells its progress; nullptr tells nobody.
  ProgressReceiver* progress = nullptr;
};

class Packer {
 public:
  // nullptr when the memory cannot be had.
  static std::unique_ptr<Packer> Create();

  // Lays out in `writer` the archive of `folder`. On failure what the writer
  // holds is no archive, not to be written, and the message names the file
  // or field at fault. A stop request ends the work at the next image, or
  // sooner while an image is compressed: the failure is then kStopped.
  // `notes` gets the warnings: an image file the manifest does not list, the
  // pixels that `remap` changed.
  std::optional<PackFailure> Pack(const std::string& folder, const PackOptions& options, ArchiveWriter& writer,
                                  std::vector<std::string>& notes, std::stop_token stop);

 private:
  Packer() = default;

  std::optional<PackFailure> PackFolder(const std::string& folder, ArchiveWriter& writer, std::stop_token stop);
  // Builds the record of `entry`'s image into record_.
  std::optional<PackFailure> BuildRecord(const std::string& folder, const ManifestImage& entry, bool withManifest);

  PackOptions options_;
  std::vector<std::string>* notes_ = nullptr;

  std::unique_ptr<std::uint8_t[]> file_;
  std::unique_ptr<ImageBlock> image_;
  std::unique_ptr<std::uint8_t[]> indices_;
  std::unique_ptr<std::uint8_t[]> record_;
  std::size_t recordSize_ = 0;
};

}  // namespace pallimor::pack
