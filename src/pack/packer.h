#pragma once
// Building an archive from a folder that unpacking made (its archive.json
// and the images it names, edited or not), or from a folder of PNG and BMP
// files without a manifest, which are then taken in name order.
//
//   std::unique_ptr<Packer> packer = Packer::Create();   // blocks made once
//   ArchiveWriter writer;
//   if (auto failure = packer->Pack(folder, writer, stop)) ...;  // failure->message
//   Write(writer.bytes());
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

#include "archive/archive_writer.h"
#include "pack/image_reader.h"
#include "pack/manifest.h"
#include "pack/pack_failure.h"

namespace pallimor::pack {

class Packer {
 public:
  // nullptr when the memory cannot be had.
  static std::unique_ptr<Packer> Create();

  // Lays out in `writer` the archive of `folder`. On failure what the writer
  // holds is no archive, not to be written, and the message names the file
  // or field at fault. A stop request ends the work at the next image, or
  // sooner while an image is compressed: the failure is then kStopped.
  std::optional<PackFailure> Pack(const std::string& folder, ArchiveWriter& writer, std::stop_token stop);

 private:
  Packer() = default;

  std::optional<PackFailure> PackFolder(const std::string& folder, ArchiveWriter& writer, std::stop_token stop);
  // Builds the record of `entry`'s image into record_; `shown` names its file.
  std::optional<PackFailure> BuildRecord(const std::string& shown, const ManifestImage& entry, bool withManifest);
  // Gives each true-colour pixel the index of its colour in `palette`.
  std::optional<PackFailure> MatchColours(const std::string& shown, const DecodedImageFile& image,
                                          const ManifestImage& entry, std::span<const std::uint8_t, kPaletteBytes> palette);

  std::unique_ptr<std::uint8_t[]> file_;
  std::unique_ptr<ImageBlock> image_;
  std::unique_ptr<std::uint8_t[]> indices_;
  std::unique_ptr<std::uint8_t[]> record_;
  std::size_t recordSize_ = 0;
};

// Where a folder's archive goes when no path is given: FOLDER.GRP beside it.
std::string DefaultArchivePath(std::string folder);

}  // namespace pallimor::pack
