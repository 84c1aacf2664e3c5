#pragma once
// The facts of the GRP format that more than one part of the program needs:
// little-endian loads and stores, the marker of the concatenated layout, the
// LZ scheme's window and lengths, and where the image record keeps its
// fields. Each is written here once.

#include <array>
#include <cstddef>
#include <cstdint>

namespace pallimor {

// Little-endian loads and stores; every number of the format, and of the BMP
// files written, is stored low byte first.
constexpr std::uint32_t LoadU16(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8);
}
constexpr std::uint32_t LoadU24(const std::uint8_t* at) {
  return LoadU16(at) | (static_cast<std::uint32_t>(at[2]) << 16);
}
constexpr std::uint32_t LoadU32(const std::uint8_t* at) {
  return LoadU24(at) | (static_cast<std::uint32_t>(at[3]) << 24);
}
constexpr void StoreU16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}
constexpr void StoreU24(std::uint8_t* at, std::uint32_t value) {
  StoreU16(at, value);
  at[2] = static_cast<std::uint8_t>((value >> 16) & 0xFF);
}
constexpr void StoreU32(std::uint8_t* at, std::uint32_t value) {
  StoreU24(at, value);
  at[3] = static_cast<std::uint8_t>((value >> 24) & 0xFF);
}

// The concatenated layout: every chunk starts one byte before "TM++"; a file
// whose bytes 1 to 4 hold it has that layout.
inline constexpr std::array<std::uint8_t, 4> kMarker = {'T', 'M', '+', '+'};
inline constexpr std::uint32_t kMarkerWord = 0x2B2B4D54u;  // kMarker loaded little-endian
inline constexpr std::size_t kMarkerOffset = 1;
static_assert(LoadU32(kMarker.data()) == kMarkerWord);

// The LZ scheme: a reference word holds length - 2 in its top 6 bits and
// 1024 - distance in its low 10.
inline constexpr std::size_t kLzWindow = 1024;
inline constexpr std::size_t kLzMinLength = 2;
inline constexpr std::size_t kLzMaxLength = kLzMinLength + 0x3F;  // 65
inline constexpr unsigned kLzLengthShift = 10;
inline constexpr unsigned kLzDistanceMask = 0x3FF;
static_assert(kLzDistanceMask + 1 == kLzWindow);
static_assert(((0xFFFFu >> kLzLengthShift) + kLzMinLength) == kLzMaxLength);

// The image record's fields (the rest of its header is not read).
inline constexpr std::size_t kRecordWidthOffset = 28;
inline constexpr std::size_t kRecordHeightOffset = 32;
inline constexpr std::size_t kRecordPaletteOffset = 128;
inline constexpr std::size_t kRecordPixelOffset = 1152;
inline constexpr int kStripWidth = 128;
inline constexpr std::size_t kPaletteEntries = 256;
inline constexpr std::size_t kPaletteBytes = 4 * kPaletteEntries;
inline constexpr int kMaxImageDimension = 65'535;  // 16-bit fields of the record

// A table entry gives its chunk's start in 24 bits.
inline constexpr unsigned kTableOffsetBits = 24;
inline constexpr std::uint32_t kTableOffsetLimit = std::uint32_t{1} << kTableOffsetBits;
static_assert(kRecordPaletteOffset + kPaletteBytes <= kRecordPixelOffset);

}  // namespace pallimor
