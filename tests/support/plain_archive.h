#pragma once
// A second, deliberately plain maker of GRP archives for the tests, written
// from the format's description and sharing no code with src/ (nor with the
// archive builder of tools/, which uses the program's own encoder and
// writer): its expectations come from elsewhere than the code under test.
// Everything is spelled out byte by byte: literal-only streams, or runs of
// one byte as references one byte back; palettes as lists of colours.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pallimor::plain {

using Bytes = std::vector<std::uint8_t>;

struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0x80;  // 0 transparent to 127 opaque; 128 and above count as opaque
};

// 256 colours by palette index.
using Colours = std::array<Colour, 256>;

struct Image {
  int width = 0;
  int height = 0;
  Bytes pixels;  // width * height palette indices, row-major, top row first
  Colours colours{};
};

// A width x height image whose left half is runs of one value per row and
// whose right half changes from column to column; colour e is red e + seed,
// green 5e, blue 255 - e (all different), opaque.
Image SampleImage(int width, int height, int seed = 0);

// Where palette index `index` is stored: in every 32 entries the blocks of
// eight at 8 and 16 trade places.
std::size_t StoredPosition(std::size_t index);

// The 1,024 bytes of a stored palette: red, green, blue, alpha per entry.
Bytes StoredPalette(const Colours& colours);

// The image record: "TM++" at 0, width at 28, height at 32 (16-bit, low
// byte first), the stored palette at 128, the pixels from 1152 in strips of
// 128 columns (each strip's rows top down), then `trailing`.
Bytes Record(const Image& image, const Bytes& trailing = {});

// A stream of literals: the flag byte 0xFF before every eight bytes.
Bytes LiteralStream(const Bytes& data);
// Literals, except that a byte repeating the one before it starts a run of
// up to 65 bytes written as one reference one byte back.
Bytes RunStream(const Bytes& data);

// The table layout: image count, then per chunk its 24-bit offset, a zero
// byte and its length as the second word; a single chunk gets the word 1 at
// offset 12, and zeros make the file 64 bytes long at least.
Bytes TableArchive(const std::vector<Bytes>& chunks);
// The concatenated layout: the chunks back to back (each must begin with a
// flag byte and "TM++"), a short file lengthened to 64 bytes with a flag
// byte of literals and zeros.
Bytes ConcatenatedArchive(const std::vector<Bytes>& chunks);

// The BMP colour table that `colours` become: blue, green, red, alpha.
Bytes ColourTable(const Colours& colours);

// The 8-bit BMP file of an image, as grpconv writes it: a 54-byte header
// (bottom-up rows, 256 colours), the colour table, then the rows from the
// bottom up, each padded to four bytes with copies of the image's first
// pixels.
Bytes IndexedBmp(const Image& image);

}  // namespace pallimor::plain
