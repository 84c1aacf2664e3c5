/*
 * Builds the archives' test images and the reference output that the fault tests compare with
 * grpconv's. Seeds go in, and ExpectedFiles converts an archive in process to a map from file name
 * to bytes. ExpectSameFiles then checks one archive's share of an output folder against such a
 * map.
 */
#include "fault_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <sstream>

#include "archive/buffers.h"
#include "archive/byte_source.h"
#include "archive/conversion.h"
#include "output/bmp_writer.h"
#include "output/render.h"
#include "support/recorders.h"

namespace pallimor::faults {

TestImage TinyImage(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  TestImage image = testkit::RandomImage(rng, width, height, false);
  return image;
}

std::vector<TestImage> TinyImages(std::size_t count, unsigned seed) {
  std::vector<TestImage> images;
  for (std::size_t k = 0; k < count; ++k) {
    // Widths cycle through 3 to 7 and heights through 2 to 4: k = 7 gives 5 x 3 with seed + 7.
    images.push_back(TinyImage(3 + static_cast<int>(k % 5), 2 + static_cast<int>(k % 3), seed + static_cast<unsigned>(k)));
  }
  return images;
}

FileMap ExpectedFiles(const Bytes& archive, std::string_view baseName) {
  ScratchFolder folder;
  auto buffers = ArchiveBuffers::Create();
  testkit::RecordingProblems problems;
  testkit::RecordingProgress progress;
  auto writer = BmpWriter::Create(folder.directory());
  BackgroundOptions options;
  ImageRenderer renderer(options, {nullptr, nullptr, writer.get()}, problems);
  Palette palette{};
  MemorySource source(archive);
  ConvertArchive(source, baseName, *buffers, palette, {renderer, progress, problems});
  // Not ASSERT, which cannot be used in a function that returns a value; the map is still
  // returned.
  EXPECT_TRUE(problems.reports.empty()) << "the reference archive itself has problems";
  return FilesIn(folder.path());
}

void ExpectSameFiles(const FileMap& actual, const FileMap& expected, std::string_view baseName) {
  FileMap mine;
  for (const auto& [name, bytes] : actual) {
    // A prefix test: "A" would also take AB00.BMP, so archives sharing a folder need base names
    // that do not begin one another.
    if (name.starts_with(baseName)) mine[name] = bytes;
  }
  // With equal counts, finding every expected name below also rules out extra files.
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
    // A line holding the needle twice is still kept once, so callers can count lines.
    if (line.find(needle) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

}  // namespace pallimor::faults
