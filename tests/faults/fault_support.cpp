/*
 * Builds small seeded images for archives and computes, separately from the converter, the BMP
 * files an archive should give. An archive is cut at its chunk starts, each chunk is expanded into
 * one record, and palette and pixels are read from fixed places there. The resulting map of names
 * to bytes is then compared with what a run left in its folder.
 */
#include "fault_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>
#include <random>
#include <sstream>

#include "archive_builder/reference_lz.h"
#include "support/plain_archive.h"

namespace pallimor::faults {

TestImage TinyImage(int width, int height, unsigned seed) {
  // A fresh generator for each call, so one image's random numbers never shift another's.
  std::mt19937 rng(seed);
  TestImage image = testkit::RandomImage(rng, width, height, false);
  return image;
}

std::vector<TestImage> TinyImages(std::size_t count, unsigned seed) {
  std::vector<TestImage> images;
  for (std::size_t k = 0; k < count; ++k) {
    // Widths run through 3 to 7 and heights through 2 to 4: k = 7 gives 5 x 3. Size pairs repeat
    // after 15 images, but the seed still differs.
    images.push_back(TinyImage(3 + static_cast<int>(k % 5), 2 + static_cast<int>(k % 3), seed + static_cast<unsigned>(k)));
  }
  return images;
}

namespace {

// Low byte first: 34 12 reads as 0x1234. Reading past the end throws, since at() checks the index.
std::size_t U16(const Bytes& bytes, std::size_t at) { return bytes.at(at) | std::size_t{bytes.at(at + 1)} << 8; }

// Where each chunk of the archive starts, and the file's end: the table's
// offsets, or one byte before each "TM++" below the last 32 bytes.
std::vector<std::size_t> ChunkStarts(const Bytes& archive) {
  std::vector<std::size_t> starts;
  if (archive.size() >= 5 && std::string_view(reinterpret_cast<const char*>(archive.data()) + 1, 4) == "TM++") {
    for (std::size_t p = 1; p + 32 < archive.size(); ++p) {
      if (std::string_view(reinterpret_cast<const char*>(archive.data()) + p, 4) == "TM++") starts.push_back(p - 1);
    }
  } else {
    // Entries are 8 bytes from offset 4, with a 24-bit start in their first three: 34 12 01 gives
    // 0x011234.
    for (std::size_t k = 0; k < U16(archive, 0); ++k) starts.push_back(U16(archive, 4 + 8 * k) | std::size_t{archive.at(6 + 8 * k)} << 16);
  }
  // The closing end lets chunk k run from starts[k] to starts[k + 1], the last one included.
  starts.push_back(archive.size());
  return starts;
}

}  // namespace

// Worked out without the program's code: each chunk expanded by the
// byte-at-a-time decoder of the archive builder, its fields, palette and
// strips read as the format lays them out, and the BMP file put together by
// the plain maker.
FileMap ExpectedFiles(const Bytes& archive, std::string_view baseName) {
  FileMap files;
  const std::vector<std::size_t> starts = ChunkStarts(archive);
  Bytes record(720'896);
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    const std::span<const std::uint8_t> chunk(archive.data() + starts[k], starts[k + 1] - starts[k]);
    // The record is reused, so bytes of a longer earlier chunk must not show through.
    std::fill(record.begin(), record.end(), 0);
    builder::ReferenceLzDecode(chunk, record);
    plain::Image image;
    image.width = static_cast<int>(U16(record, 28));
    image.height = static_cast<int>(U16(record, 32));
    for (std::size_t e = 0; e < 256; ++e) {
      const std::uint8_t* stored = record.data() + 128 + 4 * plain::StoredPosition(e);
      image.colours[e] = {stored[0], stored[1], stored[2], stored[3]};
    }
    const auto width = static_cast<std::size_t>(image.width);
    image.pixels.resize(width * static_cast<std::size_t>(image.height));
    std::size_t from = 1152;
    // Pixels lie in strips 128 wide, each stored whole, row by row without padding. A 200 x 200
    // image has strips of 128 and 72, the second from 1152 + 25,600 = 26,752.
    for (std::size_t left = 0; left < width; left += 128) {
      const std::size_t strip = std::min<std::size_t>(128, width - left);
      for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y, from += strip) {
        std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(from), strip,
                    image.pixels.begin() + static_cast<std::ptrdiff_t>(y * width + left));
      }
    }
    files[testkit::ImageFileName(baseName, k, ".BMP")] = plain::IndexedBmp(image);
  }
  return files;
}

void ExpectSameFiles(const FileMap& actual, const FileMap& expected, std::string_view baseName) {
  FileMap mine;
  for (const auto& [name, bytes] : actual) {
    // A prefix match: "R1" would also take the files of "R10", so base names compared together
    // must not begin one another.
    if (name.starts_with(baseName)) mine[name] = bytes;
  }
  ASSERT_EQ(mine.size(), expected.size()) << "files of " << baseName;
  for (const auto& [name, bytes] : expected) {
    const auto found = mine.find(name);
    ASSERT_NE(found, mine.end()) << name << " is missing";
    EXPECT_TRUE(found->second == bytes) << name << " differs (" << found->second.size() << " bytes, expected "
                                        << bytes.size() << ")";
  }
}

ChildSetup Unprivileged() {
  ChildSetup setup;
  if (::geteuid() == 0) setup.user = 65534;
  return setup;
}

std::vector<std::string> LinesWith(const std::string& text, std::string_view needle) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(needle) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

}  // namespace pallimor::faults
