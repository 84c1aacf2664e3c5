#pragma once
// What can go wrong while an archive is converted. Each problem is reported
// where it happens, to a receiver that its caller passes in: the desktop
// program shows the ones a person must see, grpconv prints every one.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pallimor {

enum class Problem : std::uint8_t {
  kFileTooSmall,        // under 64 bytes: no image (quiet in the desktop program)
  kNotAnArchive,        // fails the table layout's validity rule
  kReadFailed,          // the size or a read failed
  kTableTruncated,      // the table runs past the end of the file; the entries read are used
  kTooManyChunks,       // more than 383 chunks; the rest are not converted
  kChunkTooLong,        // a chunk longer than the read buffer; image skipped
  kChunkEndsBeforeStart,// a chunk whose end offset is below its start; image skipped
  kChunkTruncated,      // a chunk runs past the end of the file; decoded as far as it goes
  kRecordTooLong,       // the chunk expands past the record buffer; image skipped
  kStripsPastRecord,    // 1152 + width * height past the record buffer; image skipped
  kEmptyImage,          // width or height 0: shown black, written as a file without pixels (a warning)
  kCompositeTooLarge,   // the 24-bit composite does not fit the image buffer; image skipped
  kCannotWrite,         // an output file cannot be created or written
  kNameTooLong,         // the output path does not fit its 256-byte buffer
  kRecordShort,         // the record ends before its pixels; the rest reads as index 0
  kChunkPastEnd,        // the chunk lies wholly past the end of the file; image skipped
  kEmptyPng,            // width or height 0 and a PNG file asked for: PNG cannot hold it; image skipped
  kCannotMakeFolder,    // a folder below the output folder cannot be made (grpconv --tree)
  // An archive cannot be laid out (grpconv pack):
  kPackTooManyImages,   // more than 383 images, or none
  kPackRecordTooLarge,  // 1152 + width * height (and trailing bytes) past the record buffer
  kPackChunkTooLong,    // the compressed record is longer than the read buffer
  kPackMarkerInStream,  // concatenated layout: "TM++" cannot be kept out of a stream
  kPackNoLeadingMarker, // concatenated layout: a record that does not start with "TM++"
  kPackOffsetsTooLarge, // table layout: a chunk offset past 24 bits
  kPackTableRuleBroken, // table layout: the table would break the validity rule
  // A folder cannot be packed (the message names the file or field at fault):
  kPackFileTooLarge,       // an image file or archive.json is larger than pack reads
  kPackManifestInvalid,    // archive.json is no manifest
  kPackImageUnreadable,    // an image file is no PNG or 8-bit BMP file that can be read
  kPackEmptyImage,         // an image file of width or height 0
  kPackNeedsPalette,       // a true-colour image and no archive.json to give its palette
  kPackColourNotInPalette, // a true-colour pixel that is no colour of the image's palette
  // Any work:
  kOutOfMemory,         // a block of the run cannot be had
  kStopped,             // a stop request ended the work; what was under way was not written
};

// One line of English for grpconv and the logs of the tests.
std::string_view Describe(Problem problem);

// True for problems that cost an image or a file (grpconv exits 1 for them).
bool IsFailure(Problem problem);

// True for the problems of an output file that cannot be written
// (kCannotWrite, kNameTooLong): their report names the file's path.
bool ConcernsOutputFile(Problem problem);

// A problem and the reason the system gave for it: the system error of the
// call that failed (platform/system_error.h), or 0 when there was none
// (damaged data, a limit).
struct Failure {
  Problem problem;
  int systemError = 0;
  friend bool operator==(const Failure&, const Failure&) = default;
  // A failure is of a problem whatever the system said.
  friend bool operator==(const Failure& failure, Problem kind) { return failure.problem == kind; }
};

struct ProblemReport {
  Problem problem;
  int imageNumber = -1;        // -1 when the whole archive is concerned
  std::string_view path = {};  // the output path, for kCannotWrite and kNameTooLong
  int systemError = 0;         // the system error of the call that failed (platform/system_error.h), 0 when none did
};

// The system's text for a system error ("No such file or directory"), held
// in `buffer` or in static storage; empty for 0 (platform::ErrorText).
std::string_view SystemReason(int systemError, std::span<char> buffer);
// The same as a string, for messages built as strings (grpconv's own).
std::string SystemReason(int systemError);

class ProblemReceiver {
 public:
  virtual ~ProblemReceiver() = default;
  virtual void Report(const ProblemReport& report) = 0;
};

}  // namespace pallimor
