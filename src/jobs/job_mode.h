#pragma once
// What kind of job runs: where its archive came from, and whether its images
// are written or only shown.

#include <cstddef>
#include <cstdint>

namespace pallimor {

enum class JobOrigin : std::uint8_t {
  kDialog,  // the open-file dialog of Convert or View (the list is emptied first)
  kList,    // the pending list's current entry
};

enum class JobOutput : std::uint8_t {
  kWriteFiles,  // every image is shown and saved as a BMP file
  kViewOnly,    // every image is shown, nothing is written
  kShowImage,   // browsing: one image of an archive done before is shown again, nothing is written
  kUnpack,      // the archive becomes a folder of PNG files and archive.json
  kPack,        // a folder of PNG or BMP files (and archive.json) becomes an archive
};

struct JobMode {
  JobOrigin origin = JobOrigin::kDialog;
  JobOutput output = JobOutput::kWriteFiles;
  std::size_t image = 0;  // kShowImage: the image, counted from 0

  bool Writes() const { return output == JobOutput::kWriteFiles; }
  bool ShowsOne() const { return output == JobOutput::kShowImage; }
  bool Edits() const { return output == JobOutput::kUnpack || output == JobOutput::kPack; }
  bool operator==(const JobMode&) const = default;
};

inline constexpr JobMode kConvertMode{JobOrigin::kDialog, JobOutput::kWriteFiles};  // Convert, and Folder
inline constexpr JobMode kViewMode{JobOrigin::kDialog, JobOutput::kViewOnly};
inline constexpr JobMode kListMode{JobOrigin::kList, JobOutput::kWriteFiles};  // every entry of a batch
inline constexpr JobMode kUnpackMode{JobOrigin::kDialog, JobOutput::kUnpack};
inline constexpr JobMode kPackMode{JobOrigin::kDialog, JobOutput::kPack};

}  // namespace pallimor
