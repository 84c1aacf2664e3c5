/*
 * Turns a Problem code into one line of English, fetches the system's own wording for an error
 * number, and sorts codes by how much they cost a run. Messages that quote a limit are built at
 * compile time from the constants that set it, so changing a constant changes its message too.
 * Describe hands out views of these objects or of string literals. Nothing here keeps state that
 * changes, so the functions can be called in any order.
 */
#include "archive/problem.h"

#include <array>

#include "archive/limits.h"
#include "archive/problem_text.h"
#include "platform/path_limits.h"
#include "platform/system_error.h"

namespace pallimor {

namespace {

// The chain works on a temporary FixedText, which is copied into the constant before the temporary
// ends. Number adds no spaces, so the literals on either side must carry them. A text that
// outgrows FixedText::kCapacity stops the build.
constexpr FixedText kTooSmallText = FixedText{}.Add("not a GRP archive (under ").Number(static_cast<std::size_t>(kMinimumArchiveSize)).Add(" bytes)");
// The limit appears twice, as a count and as a position. For 383 the text reads "more than 383
// images; the images after the 383rd": 383 % 100 is 83, outside 11 to 13, so the last digit 3
// picks "rd".
constexpr FixedText kTooManyChunksText = FixedText{}
                                             .Add("more than ")
                                             .Number(kMaxChunks)
                                             .Add(" images; the images after the ")
                                             .Ordinal(kMaxChunks)
                                             .Add(" are not converted");
constexpr FixedText kChunkTooLongText =
    FixedText{}.Add("image skipped: its chunk is longer than ").Number(kReadBufferSize).Add(" bytes");
constexpr FixedText kRecordTooLongText =
    FixedText{}.Add("image skipped: it expands past the ").Number(kRecordBufferSize).Add("-byte record buffer");
constexpr FixedText kCompositeTooLargeText = FixedText{}
                                                 .Add("image skipped: its 24-bit form does not fit the ")
                                                 .Number(kImageBufferSize)
                                                 .Add("-byte image buffer");
constexpr FixedText kNameTooLongText = FixedText{}
                                           .Add("file cannot be written: the output path is longer than ")
                                           .Number(kMaxOutputPathBytes)
                                           .Add(" bytes");

// One text serves both ends of the range, since an empty list of images is refused under the same
// code as one that is too long.
constexpr FixedText kPackTooManyText =
    FixedText{}.Add("an archive holds from 1 to ").Number(kMaxChunks).Add(" images");
// The sum in the text is the record's size in bytes, one per pixel after the pixel offset. With an
// offset of 1,152, an image of 640 x 480 needs 1,152 + 307,200 = 308,352 bytes.
constexpr FixedText kPackRecordTooLargeText = FixedText{}
                                                  .Add("the image's record (")
                                                  .Number(kRecordPixelOffset)
                                                  .Add(" bytes + width x height) is larger than the ")
                                                  .Number(kRecordBufferSize)
                                                  .Add("-byte record buffer");
// The shift by 20 turns bytes into whole MiB and drops any remainder: a limit of 1 << 24 prints as
// 16, but one byte less would print as 15.
constexpr FixedText kPackOffsetsTooLargeText = FixedText{}
                                                   .Add("the archive is too large: chunk offsets must fit ")
                                                   .Number(kTableOffsetBits)
                                                   .Add(" bits (")
                                                   .Number(kTableOffsetLimit >> 20)
                                                   .Add(" MiB)");
constexpr FixedText kPackChunkTooLongText =
    FixedText{}.Add("the image compresses to more than the ").Number(kReadBufferSize).Add("-byte read buffer holds");

}  // namespace

// The views stay valid for the whole run, because they point at namespace-scope constants or
// literals. A FixedText built inside this function would leave the caller with a dangling view.
std::string_view Describe(Problem problem) {
  switch (problem) {
    case Problem::kFileTooSmall: return kTooSmallText.view();
    case Problem::kNotAnArchive: return "not a GRP archive (no marker and no valid table)";
    case Problem::kReadFailed: return "cannot be read";
    case Problem::kTableTruncated: return "the chunk table runs past the end of the file; only its complete entries are used";
    case Problem::kTooManyChunks: return kTooManyChunksText.view();
    case Problem::kChunkTooLong: return kChunkTooLongText.view();
    case Problem::kChunkEndsBeforeStart: return "image skipped: its chunk ends before it starts";
    case Problem::kChunkTruncated: return "the chunk runs past the end of the file; decoded as far as it goes";
    case Problem::kRecordTooLong: return kRecordTooLongText.view();
    case Problem::kStripsPastRecord: return "image skipped: its width and height reach past the record buffer";
    case Problem::kEmptyImage: return "its width or height is 0; the file holds no pixel";
    case Problem::kCompositeTooLarge: return kCompositeTooLargeText.view();
    case Problem::kCannotWrite: return "file cannot be written";
    case Problem::kNameTooLong: return kNameTooLongText.view();
    case Problem::kChunkPastEnd: return "image skipped: its chunk lies past the end of the file";
    case Problem::kEmptyPng: return "image skipped: a PNG file cannot have a width or height of 0";
    case Problem::kCannotMakeFolder: return "cannot make the output folder";
    case Problem::kRecordShort: return "the image's data ends before its last pixel; the rest is filled with colour 0";
    case Problem::kPackTooManyImages: return kPackTooManyText.view();
    case Problem::kPackRecordTooLarge: return kPackRecordTooLargeText.view();
    case Problem::kPackChunkTooLong: return kPackChunkTooLongText.view();
    // LzEncoder::Encode meets this case when a group and all 255 of its changed forms would
    // complete the marker anywhere but at stream position 1; it then clears markerFree and still
    // writes the unchanged group.
    case Problem::kPackMarkerInStream:
      return "the image's data holds \"TM++\" where the compressed stream cannot avoid it (concatenated layout)";
    case Problem::kPackNoLeadingMarker:
      return "in the concatenated layout every record must start with \"TM++\" (header bytes 0 to 3)";
    case Problem::kPackOffsetsTooLarge: return kPackOffsetsTooLargeText.view();
    case Problem::kPackTableRuleBroken:
      return "the table would break the validity rule (header word bytes 2-3, entry 0 and 1 byte 7, entry 0 second word)";
    case Problem::kPackFileTooLarge: return "the file is larger than pack reads";
    case Problem::kPackManifestInvalid: return "not a valid archive.json";
    case Problem::kPackImageUnreadable: return "neither a readable PNG file nor a readable 8-bit BMP file";
    case Problem::kPackEmptyImage: return "the image is empty";
    case Problem::kPackNeedsPalette: return "a true-colour image needs the palette of an archive.json to be packed";
    case Problem::kPackColourNotInPalette: return "a pixel is no colour of the image's palette";
    case Problem::kOutOfMemory: return "out of memory";
    case Problem::kStopped: return "stopped";
  }
  // Reached only by a value that is no enumerator, such as one cast from an integer. The switch
  // has no default, so compilers that check enum switches can point out a code without a text.
  return "unknown problem";
}

// The result may point into `buffer`, so the caller must keep the buffer alive and unchanged for
// as long as it uses the view.
std::string_view SystemReason(int systemError, std::span<char> buffer) {
  return platform::ErrorText(systemError, buffer);
}

// The text is copied into the string before the local buffer goes away; returning the view itself
// would leave it pointing at dead stack memory.
std::string SystemReason(int systemError) {
  std::array<char, 512> buffer{};
  return std::string(platform::ErrorText(systemError, buffer));
}

// kCannotMakeFolder gives false here, although it too arises while output is being written: it
// concerns a folder, not a file.
bool ConcernsOutputFile(Problem problem) {
  return problem == Problem::kCannotWrite || problem == Problem::kNameTooLong;
}

bool IsFailure(Problem problem) {
  switch (problem) {
    case Problem::kTableTruncated:
    case Problem::kChunkTruncated:
    case Problem::kRecordShort:
    // An empty image is only a warning under this code; the same image gives kEmptyPng when a PNG
    // file is asked for, and that counts as a failure.
    case Problem::kEmptyImage:
      return false;  // the images still convert
    // A code added to the enum counts as a failure until it is listed above. kTooManyChunks lands
    // here although the images up to the limit convert, because the rest are lost; so does
    // kStopped.
    default:
      return true;
  }
}

}  // namespace pallimor
