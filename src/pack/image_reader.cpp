#include "pack/image_reader.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "archive/buffers.h"
#include "archive/problem_text.h"

namespace pallimor::pack {

namespace {

constexpr FixedText kTooManyColoursText =
    FixedText{}.Add("not a readable BMP file: more than ").Number(kPaletteEntries).Add(" colours");

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct FreeContext {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

PackFailure Unreadable(std::string why) { return PackFailure{{Problem::kPackImageUnreadable}, std::move(why)}; }

PackFailure PngError(int error) { return Unreadable(std::string("not a readable PNG file: ") + spng_strerror(error)); }

PackFailure TooLargeToPack(std::string why) { return PackFailure{{Problem::kPackRecordTooLarge}, std::move(why)}; }

// Records the size of an image the block cannot hold.
std::optional<PackFailure> TooLarge(std::size_t width, std::size_t height, DecodedImageFile& out) {
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.tooLarge = true;
  return TooLargeToPack("the image is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
}

std::optional<PackFailure> DecodePngIn(std::span<const std::uint8_t> bytes, std::span<std::uint8_t, kImageBlockSize> block,
                                       DecodedImageFile& out) {
  std::unique_ptr<spng_ctx, FreeContext> ctx(spng_ctx_new2(PngArena::Functions(), 0));
  if (!ctx) return PackFailure{{Problem::kOutOfMemory}, "out of memory"};
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_image_limits(ctx.get(), kMaxImageDimension, kMaxImageDimension);
  spng_set_chunk_limits(ctx.get(), kMaxImageFileSize, kMaxImageFileSize);
  if (const int e = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) return PngError(e);
  spng_ihdr ihdr{};
  if (const int e = spng_get_ihdr(ctx.get(), &ihdr)) return PngError(e);
  if (static_cast<std::size_t>(ihdr.width) * ihdr.height > kMaxDecodedPixels) {
    return TooLargeToPack("the image is too large (" + std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) + ")");
  }
  const std::size_t count = static_cast<std::size_t>(ihdr.width) * ihdr.height;
  if (count > kMaxImagePixels) return TooLarge(ihdr.width, ihdr.height, out);
  out.width = static_cast<int>(ihdr.width);
  out.height = static_cast<int>(ihdr.height);
  out.indexed = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
  out.greyscale = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
  out.alphaIsStored = false;

  if (!out.indexed) {
    std::size_t size = 0;
    if (const int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return PngError(e);
    if (size != 4 * count) return Unreadable("unexpected decoded size");
    if (const int e = spng_decode_image(ctx.get(), block.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
      return PngError(e);
    }
    out.pixels = block.first(size);
    return std::nullopt;
  }

  spng_plte plte{};
  if (const int e = spng_get_plte(ctx.get(), &plte)) return PngError(e);
  out.paletteEntries = plte.n_entries;
  out.palette.fill(0);
  for (std::size_t e = 0; e < plte.n_entries && e < 256; ++e) {
    out.palette[4 * e] = plte.entries[e].red;
    out.palette[4 * e + 1] = plte.entries[e].green;
    out.palette[4 * e + 2] = plte.entries[e].blue;
    out.palette[4 * e + 3] = 255;
  }
  spng_trns trns{};
  if (spng_get_trns(ctx.get(), &trns) == 0) {
    for (std::size_t e = 0; e < trns.n_type3_entries && e < 256; ++e) out.palette[4 * e + 3] = trns.type3_alpha[e];
  }
  // The rows as stored: 1, 2, 4 or 8 bits per index, each row whole bytes,
  // in the block behind the indices they are unpacked to.
  std::size_t size = 0;
  if (const int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &size)) return PngError(e);
  const std::span<std::uint8_t> indices = block.first(count);
  const std::span<std::uint8_t> rows = block.subspan(count);
  if (size > rows.size()) return Unreadable("unexpected decoded size");
  const std::uint8_t* packed = rows.data();
  if (const int e = spng_decode_image(ctx.get(), rows.data(), size, SPNG_FMT_PNG, 0)) return PngError(e);
  const unsigned depth = ihdr.bit_depth;
  const std::size_t stride = (static_cast<std::size_t>(ihdr.width) * depth + 7) / 8;
  if (size < stride * ihdr.height) return Unreadable("unexpected decoded size");
  for (std::size_t y = 0; y < ihdr.height; ++y) {
    const std::uint8_t* row = packed + y * stride;
    for (std::size_t x = 0; x < ihdr.width; ++x) {
      const std::size_t bit = x * depth;
      const unsigned shift = 8 - depth - static_cast<unsigned>(bit % 8);
      const auto index = static_cast<std::uint8_t>((row[bit / 8] >> shift) & ((1u << depth) - 1));
      if (index >= plte.n_entries) {
        return Unreadable("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") uses colour " +
                          std::to_string(index) + ", past the palette's " + std::to_string(plte.n_entries) + " entries");
      }
      indices[y * ihdr.width + x] = index;
    }
  }
  out.pixels = indices;
  return std::nullopt;
}

// libspng works in the block's arena; when that runs out (ancillary chunks
// of many megabytes), the image is refused as too large to read.
std::optional<PackFailure> DecodePng(std::span<const std::uint8_t> bytes, ImageBlock& block, DecodedImageFile& out) {
  PngArena& arena = block.arena();
  std::optional<PackFailure> failure;
  {
    const PngArena::Use use(arena);
    failure = DecodePngIn(bytes, block.bytes(), out);
  }
  if (failure && arena.exhausted()) {
    out.pixels = {};
    return PackFailure{{Problem::kPackFileTooLarge}, "too large to read: its PNG data needs more than " +
                                                         std::to_string(kPngArenaSize >> 20) + " MiB of working memory"};
  }
  return failure;
}

std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) { return LoadU32(b.data() + at); }

constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;

// RLE8 or RLE4 pixel data (ImageMagick's default for an indexed BMP): runs
// of one index (RLE4: two alternating), and escapes for the end of a row,
// the end of the image, a jump, and a stretch of literal indices padded to
// two bytes. Rows bottom-up; pixels it never reaches are index 0, and
// pixels past a row's end are left out.
std::optional<PackFailure> DecodeRle(std::span<const std::uint8_t> data, std::size_t width, std::size_t height,
                                     std::uint32_t bits, std::uint32_t colours, std::span<std::uint8_t> indices) {
  std::fill(indices.begin(), indices.end(), std::uint8_t{0});
  std::size_t x = 0;
  std::size_t row = 0;  // counted from the bottom
  std::size_t at = 0;
  const auto put = [&](std::uint8_t index) -> std::optional<PackFailure> {
    if (index >= colours) {
      return Unreadable("pixel (" + std::to_string(x) + ", " + std::to_string(height - 1 - row) + ") uses colour " +
                        std::to_string(index) + ", past the colour table's " + std::to_string(colours) + " entries");
    }
    // Past the row's end (ImageMagick runs on through a row's padding) or the
    // last row: left out.
    if (x < width && row < height) indices[(height - 1 - row) * width + x] = index;
    ++x;
    return std::nullopt;
  };
  const auto ended = [] { return Unreadable("not a readable BMP file: its RLE data ends before the end of the image"); };
  for (;;) {
    if (data.size() - at < 2) return ended();
    const std::uint8_t count = data[at];
    const std::uint8_t value = data[at + 1];
    at += 2;
    if (count != 0) {
      for (std::uint8_t k = 0; k < count; ++k) {
        const auto index = static_cast<std::uint8_t>(bits == 8 ? value : (k % 2 == 0 ? value >> 4 : value & 15));
        if (auto failure = put(index)) return failure;
      }
      continue;
    }
    if (value == 0) {  // end of a row
      x = 0;
      ++row;
    } else if (value == 1) {  // end of the image
      return std::nullopt;
    } else if (value == 2) {  // a jump right and up
      if (data.size() - at < 2) return ended();
      x += data[at];
      row += data[at + 1];
      at += 2;
    } else {  // `value` literal indices
      const std::size_t length = bits == 8 ? value : (value + 1u) / 2;
      const std::size_t padded = length + (length % 2);
      if (data.size() - at < padded) return ended();
      for (std::size_t k = 0; k < value; ++k) {
        const std::uint8_t byte = data[at + (bits == 8 ? k : k / 2)];
        const auto index = static_cast<std::uint8_t>(bits == 8 ? byte : (k % 2 == 0 ? byte >> 4 : byte & 15));
        if (auto failure = put(index)) return failure;
      }
      at += padded;
    }
  }
}

// The bits of a 32-bit BITFIELDS pixel that hold one component, as a shift
// and a width; a mask of 0 holds nothing.
struct Field {
  unsigned shift = 0;
  unsigned bits = 0;
};

std::optional<Field> FieldOf(std::uint32_t mask) {
  Field field;
  if (mask == 0) return field;
  while ((mask & 1) == 0) mask >>= 1, ++field.shift;
  while ((mask & 1) != 0) mask >>= 1, ++field.bits;
  if (mask != 0 || field.bits > 8) return std::nullopt;  // not one run of at most 8 bits
  return field;
}

std::uint8_t Extract(std::uint32_t pixel, Field field, std::uint8_t none) {
  if (field.bits == 0) return none;
  const std::uint32_t value = (pixel >> field.shift) & ((1u << field.bits) - 1);
  const std::uint32_t max = (1u << field.bits) - 1;
  return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

// Uncompressed BMP files: 1, 4 or 8 bits per pixel with a colour table (its
// fourth bytes as grpconv writes them, the stored alpha bytes, or all 0 as
// editors write them), 24 bits (blue, green, red) or 32 bits (blue, green,
// red and alpha, or BITFIELDS masks of any order, as ImageMagick writes
// them). Rows bottom-up, each padded to four bytes; top-down files (negative
// height) are taken too.
std::optional<PackFailure> DecodeBmp(std::span<const std::uint8_t> bytes, std::span<std::uint8_t, kImageBlockSize> block,
                                     DecodedImageFile& out) {
  if (bytes.size() < 54) return Unreadable("not a readable BMP file: shorter than its header");
  const std::uint32_t pixelOffset = U32(bytes, 10);
  const std::uint32_t infoSize = U32(bytes, 14);
  const auto width = static_cast<std::int32_t>(U32(bytes, 18));
  const auto rawHeight = static_cast<std::int32_t>(U32(bytes, 22));
  const std::uint32_t bitsPerPixel = LoadU16(bytes.data() + 28);
  const std::uint32_t compression = U32(bytes, 30);
  std::uint32_t colours = U32(bytes, 46);
  const bool indexed = bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8;
  if (!indexed && bitsPerPixel != 24 && bitsPerPixel != 32) {
    return Unreadable("a " + std::to_string(bitsPerPixel) + "-bit BMP file: only BMP files of 1, 4, 8, 24 or 32 bits can be packed");
  }
  constexpr std::uint32_t kBitfields = 3;
  const bool rle = (compression == kRle8 && bitsPerPixel == 8) || (compression == kRle4 && bitsPerPixel == 4);
  if (compression != 0 && !rle && !(compression == kBitfields && bitsPerPixel == 32)) {
    return Unreadable("a compressed BMP file: only uncompressed BMP files (and RLE of 4 or 8 bits) can be packed");
  }
  if (rle && rawHeight < 0) return Unreadable("not a readable BMP file: its header is damaged");
  if (infoSize < 40 || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || width > kMaxImageDimension ||
      std::abs(rawHeight) > kMaxImageDimension) {
    return Unreadable("not a readable BMP file: its header is damaged");
  }
  const std::size_t height = static_cast<std::size_t>(std::abs(rawHeight));
  // BITFIELDS masks follow a 40-byte header, or are part of a longer one.
  const std::size_t masksAt = 54;
  const std::size_t tableAt = 14 + static_cast<std::size_t>(infoSize) + (compression == kBitfields && infoSize == 40 ? 12 : 0);
  if (indexed) {
    const std::uint32_t most = 1u << bitsPerPixel;
    if (colours == 0) colours = most;
    if (colours > kPaletteEntries) return Unreadable(std::string(kTooManyColoursText.view()));
  } else {
    colours = 0;
  }
  const std::size_t stride = (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4;
  if (static_cast<std::size_t>(width) * height > kMaxDecodedPixels) return TooLargeToPack("the image is too large");
  if (tableAt > bytes.size() || tableAt + 4 * colours > bytes.size() || pixelOffset > bytes.size() ||
      (!rle && bytes.size() - pixelOffset < stride * height) || (compression == kBitfields && masksAt + 16 > bytes.size())) {
    return Unreadable("not a readable BMP file: it ends before its last pixel");
  }
  const std::size_t count = static_cast<std::size_t>(width) * height;
  const auto fileRow = [&](std::size_t y) {
    return bytes.data() + pixelOffset + (rawHeight > 0 ? height - 1 - y : y) * stride;
  };
  out.width = width;
  out.height = static_cast<int>(height);
  out.indexed = indexed;
  out.paletteEntries = colours;
  out.palette.fill(0);

  if (!indexed) {
    if (count > kMaxImagePixels) return TooLarge(static_cast<std::size_t>(width), height, out);
    Field red{16, 8};
    Field green{8, 8};
    Field blue{0, 8};
    Field alpha{24, 8};
    if (compression == kBitfields) {
      const std::optional<Field> r = FieldOf(U32(bytes, masksAt));
      const std::optional<Field> g = FieldOf(U32(bytes, masksAt + 4));
      const std::optional<Field> b = FieldOf(U32(bytes, masksAt + 8));
      // A 40-byte header carries no alpha mask.
      const std::optional<Field> a = infoSize >= 56 ? FieldOf(U32(bytes, masksAt + 12)) : Field{};
      if (!r || !g || !b || !a) return Unreadable("not a readable BMP file: its colour masks are damaged");
      red = *r, green = *g, blue = *b, alpha = *a;
    }
    // A 32-bit file without masks whose fourth bytes are all 0 leaves them
    // unused: it is opaque.
    bool anyAlpha = compression == kBitfields;
    if (bitsPerPixel == 32 && compression == 0) {
      for (std::size_t y = 0; y < height && !anyAlpha; ++y) {
        const std::uint8_t* row = fileRow(y);
        for (std::size_t x = 0; x < static_cast<std::size_t>(width) && !anyAlpha; ++x) anyAlpha = row[4 * x + 3] != 0;
      }
    }
    if (!anyAlpha) alpha = Field{};
    std::uint8_t* rgba = block.data();
    for (std::size_t y = 0; y < height; ++y) {
      const std::uint8_t* row = fileRow(y);
      for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x, rgba += 4) {
        if (bitsPerPixel == 24) {
          rgba[0] = row[3 * x + 2];
          rgba[1] = row[3 * x + 1];
          rgba[2] = row[3 * x];
          rgba[3] = 255;
          continue;
        }
        const std::uint32_t pixel = LoadU32(row + 4 * x);
        rgba[0] = Extract(pixel, red, 0);
        rgba[1] = Extract(pixel, green, 0);
        rgba[2] = Extract(pixel, blue, 0);
        rgba[3] = Extract(pixel, alpha, 255);
      }
    }
    out.pixels = block.first(4 * count);
    return std::nullopt;
  }

  bool anyFourth = false;
  for (std::size_t e = 0; e < colours; ++e) {
    const std::uint8_t* entry = bytes.data() + tableAt + 4 * e;
    out.palette[4 * e] = entry[2];
    out.palette[4 * e + 1] = entry[1];
    out.palette[4 * e + 2] = entry[0];
    out.palette[4 * e + 3] = entry[3];
    anyFourth = anyFourth || entry[3] != 0;
  }
  out.alphaIsStored = true;
  out.coloursOnly = !anyFourth;
  if (rle) {
    if (count > kMaxImagePixels) return TooLarge(static_cast<std::size_t>(width), height, out);
    if (auto failure = DecodeRle(bytes.subspan(pixelOffset), static_cast<std::size_t>(width), height, bitsPerPixel, colours,
                                 block.first(count))) {
      return failure;
    }
    out.pixels = block.first(count);
    return std::nullopt;
  }
  const unsigned depth = bitsPerPixel;
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = fileRow(y);
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      const std::size_t bit = x * depth;
      const unsigned shift = 8 - depth - static_cast<unsigned>(bit % 8);
      const auto index = static_cast<std::uint8_t>((row[bit / 8] >> shift) & ((1u << depth) - 1));
      if (index >= colours) {
        return Unreadable("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") uses colour " +
                          std::to_string(index) + ", past the colour table's " + std::to_string(colours) + " entries");
      }
      if (count <= kMaxImagePixels) block[y * static_cast<std::size_t>(width) + x] = index;
    }
  }
  if (count > kMaxImagePixels) return TooLarge(static_cast<std::size_t>(width), height, out);
  out.pixels = block.first(count);
  return std::nullopt;
}

}  // namespace

std::unique_ptr<ImageBlock> ImageBlock::Create() {
  std::unique_ptr<ImageBlock> block(new (std::nothrow) ImageBlock());
  if (!block) return nullptr;
  // Uninitialised: a decoder writes every pixel it gives.
  block->bytes_ = MakeUninitialisedBlock(kImageBlockSize);
  block->arena_ = PngArena::Create();
  if (!block->bytes_ || !block->arena_) return nullptr;
  return block;
}

std::optional<PackFailure> DecodeImageFile(std::span<const std::uint8_t> bytes, ImageBlock& block, DecodedImageFile& out) {
  out = DecodedImageFile{};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) return DecodePng(bytes, block, out);
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return DecodeBmp(bytes, block.bytes(), out);
  return Unreadable("neither a PNG nor a BMP file");
}

}  // namespace pallimor::pack
