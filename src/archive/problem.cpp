#include "archive/problem.h"

namespace pallimor {

std::string_view Describe(Problem problem) {
  switch (problem) {
    case Problem::kFileTooSmall: return "not a GRP archive (under 64 bytes)";
    case Problem::kNotAnArchive: return "not a GRP archive (no marker and no valid table)";
    case Problem::kReadFailed: return "cannot be read";
    case Problem::kTableTruncated: return "the chunk table runs past the end of the file; only its complete entries are used";
    case Problem::kTooManyChunks: return "more than 383 images; the images after the 383rd are not converted";
    case Problem::kChunkTooLong: return "image skipped: its chunk is longer than 602,112 bytes";
    case Problem::kChunkEndsBeforeStart: return "image skipped: its chunk ends before it starts";
    case Problem::kChunkTruncated: return "the chunk runs past the end of the file; decoded as far as it goes";
    case Problem::kRecordTooLong: return "image skipped: it expands past the 720,896-byte record buffer";
    case Problem::kStripsPastRecord: return "image skipped: its width and height reach past the record buffer";
    case Problem::kEmptyImage: return "image skipped: its width or height is 0";
    case Problem::kCompositeTooLarge: return "image skipped: its 24-bit form does not fit the 2,031,616-byte image buffer";
    case Problem::kCannotWrite: return "file cannot be written";
    case Problem::kNameTooLong: return "file cannot be written: the output path is longer than 255 bytes";
    case Problem::kChunkPastEnd: return "image skipped: its chunk lies past the end of the file";
    case Problem::kRecordShort: return "the image's data ends before its last pixel; the rest is filled with colour 0";
  }
  return "unknown problem";
}

bool IsFailure(Problem problem) {
  switch (problem) {
    case Problem::kTableTruncated:
    case Problem::kChunkTruncated:
    case Problem::kRecordShort:
      return false;  // the images still convert
    default:
      return true;
  }
}

}  // namespace pallimor
