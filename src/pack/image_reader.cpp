/*
 * Turns the bytes of a PNG or BMP file into pixels in a caller's ImageBlock, choosing the decoder
 * by the first bytes. Indexed images give one byte per pixel and a palette in red, green, blue,
 * alpha order; other PNG images give four bytes per pixel in that same order. The pixels in the
 * result are a view into the block, so the next decode into it overwrites them. Failures come back
 * as a PackFailure, and tooLarge marks an image whose size was read but which the block cannot
 * hold.
 */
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
  // The second action is for ancillary chunks: a damaged tRNS fails the file instead of being
  // dropped, which would lose the transparency unnoticed.
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_image_limits(ctx.get(), kMaxImageDimension, kMaxImageDimension);
  spng_set_chunk_limits(ctx.get(), kMaxImageFileSize, kMaxImageFileSize);
  if (const int e = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) return PngError(e);
  spng_ihdr ihdr{};
  if (const int e = spng_get_ihdr(ctx.get(), &ihdr)) return PngError(e);
  // There are two limits. Past kMaxDecodedPixels the image is refused with no size recorded;
  // between that and kMaxImagePixels, TooLarge records the size and sets the flag for the caller.
  // Either way no pixel has been decoded yet.
  if (static_cast<std::size_t>(ihdr.width) * ihdr.height > kMaxDecodedPixels) {
    return TooLargeToPack("the image is too large (" + std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) + ")");
  }
  const std::size_t count = static_cast<std::size_t>(ihdr.width) * ihdr.height;
  if (count > kMaxImagePixels) return TooLarge(ihdr.width, ihdr.height, out);
  out.width = static_cast<int>(ihdr.width);
  out.height = static_cast<int>(ihdr.height);
  out.indexed = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
  out.alphaIsStored = false;

  // Grey and true colour images of 8 or 16 bits alike are converted to 8-bit RGBA.
  // SPNG_DECODE_TRNS turns a transparent colour named by tRNS into alpha 0.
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
  // tRNS may be absent or shorter than the palette; the colours it does not reach keep the 255 set
  // above. These are PNG opacities, which is why alphaIsStored is false here and true for BMP
  // files.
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
  // Bits rounded up to whole bytes: 5 pixels of 4 bits are 20 bits, (20 + 7) / 8 = 3 bytes.
  const std::size_t stride = (static_cast<std::size_t>(ihdr.width) * depth + 7) / 8;
  if (size < stride * ihdr.height) return Unreadable("unexpected decoded size");
  for (std::size_t y = 0; y < ihdr.height; ++y) {
    const std::uint8_t* row = packed + y * stride;
    for (std::size_t x = 0; x < ihdr.width; ++x) {
      const std::size_t bit = x * depth;
      // The leftmost pixel sits in the highest bits. At depth 2, pixel 0 is shifted by 6 and pixel
      // 3, at bit 6, by 0; the mask is then 3.
      const unsigned shift = 8 - depth - static_cast<unsigned>(bit % 8);
      const auto index = static_cast<std::uint8_t>((row[bit / 8] >> shift) & ((1u << depth) - 1));
      // The depth can allow more values than there are colours: 4 bits reach 15 even when the
      // palette has 10 entries.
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
    // The decoder's context is a local of DecodePngIn, so it is freed back to the arena before
    // this use of it ends.
    const PngArena::Use use(arena);
    failure = DecodePngIn(bytes, block.bytes(), out);
  }
  // An exhausted arena shows up as some libspng error, which would wrongly call the file
  // unreadable, so that failure is replaced. Running out without a failure does not matter.
  if (failure && arena.exhausted()) {
    out.pixels = {};
    return PackFailure{{Problem::kPackFileTooLarge}, "too large to read: its PNG data needs more than " +
                                                         std::to_string(kPngArenaSize >> 20) + " MiB of working memory"};
  }
  return failure;
}

std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) { return LoadU32(b.data() + at); }

// The 8-bit files grpconv writes: the 54-byte header, 256 colour-table
// entries (blue, green, red, the stored alpha byte), rows bottom-up, each
// padded to four bytes. Top-down files (negative height) are taken too.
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
  if (bitsPerPixel != 8) {
    return Unreadable("a " + std::to_string(bitsPerPixel) + "-bit BMP file: only 8-bit BMP files with a colour table can be packed");
  }
  if (compression != 0) return Unreadable("a compressed BMP file: only uncompressed 8-bit BMP files can be packed");
  // INT32_MIN has no positive counterpart in 32 bits, so it must be ruled out before std::abs is
  // applied.
  if (infoSize < 40 || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || width > kMaxImageDimension ||
      std::abs(rawHeight) > kMaxImageDimension) {
    return Unreadable("not a readable BMP file: its header is damaged");
  }
  // In a BMP header 0 stands for the full table, 256 colours at 8 bits.
  if (colours == 0) colours = static_cast<std::uint32_t>(kPaletteEntries);
  if (colours > kPaletteEntries) return Unreadable(std::string(kTooManyColoursText.view()));
  const std::size_t height = static_cast<std::size_t>(std::abs(rawHeight));
  // The colour table follows the 14-byte file header and the info header, so with infoSize 40 it
  // starts at 54. Rows are padded to four bytes: width 5 gives a stride of (5 + 3) / 4 * 4 = 8.
  const std::size_t tableAt = 14 + static_cast<std::size_t>(infoSize);
  const std::size_t stride = (static_cast<std::size_t>(width) + 3) / 4 * 4;
  if (static_cast<std::size_t>(width) * height > kMaxDecodedPixels) return TooLargeToPack("the image is too large");
  // pixelOffset is compared with the size first, so the subtraction after it cannot wrap below
  // zero.
  if (tableAt > bytes.size() || tableAt + 4 * colours > bytes.size() || pixelOffset > bytes.size() ||
      bytes.size() - pixelOffset < stride * height) {
    return Unreadable("not a readable BMP file: it ends before its last pixel");
  }
  out.width = width;
  out.height = static_cast<int>(height);
  out.indexed = true;
  out.alphaIsStored = true;
  out.paletteEntries = colours;
  out.palette.fill(0);
  for (std::size_t e = 0; e < colours; ++e) {
    const std::uint8_t* entry = bytes.data() + tableAt + 4 * e;
    out.palette[4 * e] = entry[2];
    out.palette[4 * e + 1] = entry[1];
    out.palette[4 * e + 2] = entry[0];
    out.palette[4 * e + 3] = entry[3];
  }
  // Finds the file's row for image row y, counted from the top. In a bottom-up file of height 3,
  // row 0 is the file's row 2; with a negative height it is row 0.
  const auto fileRow = [&](std::size_t y) {
    return bytes.data() + pixelOffset + (rawHeight > 0 ? height - 1 - y : y) * stride;
  };
  // Checked before anything is copied and before the block's limit, so a bad index is reported as
  // such even in an image too large for the block. Padding bytes are not looked at.
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = fileRow(y);
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      if (row[x] >= colours) {
        return Unreadable("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") uses colour " +
                          std::to_string(row[x]) + ", past the colour table's " + std::to_string(colours) + " entries");
      }
    }
  }
  const std::size_t count = static_cast<std::size_t>(width) * height;
  if (count > kMaxImagePixels) return TooLarge(static_cast<std::size_t>(width), height, out);
  // Copies the rows top-down and without their padding, so the pixels lie width bytes apart.
  for (std::size_t y = 0; y < height; ++y) {
    std::memcpy(block.data() + y * static_cast<std::size_t>(width), fileRow(y), static_cast<std::size_t>(width));
  }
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

// The flag and the view are cleared first, so an `out` used for an earlier file does not show that
// file's pixels after a failure. Its other fields may still be old or partly filled then.
std::optional<PackFailure> DecodeImageFile(std::span<const std::uint8_t> bytes, ImageBlock& block, DecodedImageFile& out) {
  out.tooLarge = false;
  out.pixels = {};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) return DecodePng(bytes, block, out);
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return DecodeBmp(bytes, block.bytes(), out);
  return Unreadable("neither a PNG nor a BMP file");
}

}  // namespace pallimor::pack
