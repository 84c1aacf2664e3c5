// Windows only: what opens as an archive there. The reserved device names
// (in any folder, with any extension) and folders are refused; long paths
// and Japanese names open; reads at offsets from several threads at once
// each get their own bytes.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "archive/byte_source.h"
#include "platform/system_error.h"
#include "support/files.h"
#include "support/scratch_folder.h"

namespace pallimor {
namespace {

using testkit::Bytes;
using testkit::ScratchFolder;

TEST(WindowsFileSourceTest, DevicesAndFoldersAreNoArchives) {
  ScratchFolder folder;
  folder.AddFolder("inside");
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {"CON.GRP", platform::kNotRegularFile},
      {"nul", platform::kNotRegularFile},
      {folder / "aux.grp", platform::kNotRegularFile},
      {folder / "COM1", platform::kNotRegularFile},
      {folder / "inside", platform::kIsFolder},
      {folder / "missing.GRP", platform::kNoSuchFile},
  };
  for (const auto& c : cases) {
    const FileSource source(c.path);
    EXPECT_FALSE(source.IsOpen()) << c.path;
    EXPECT_EQ(source.openError(), c.error) << c.path;
  }
}

TEST(WindowsFileSourceTest, LongPathsAndJapaneseNamesOpen) {
  ScratchFolder folder;
  std::string deep = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
  while (deep.size() < 280) deep += "/abcdefghijklmnopqrstuvwxyz";
  const Bytes bytes{1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const std::string& name : {folder / (deep + "/LONG.GRP"), folder / "\xE3\x81\x8B\xE3\x81\xAA.GRP"}) {
    folder.AddFile(name.substr(folder.path().size() + 1), testkit::Text(bytes));
    FileSource source(name);
    ASSERT_TRUE(source.IsOpen()) << source.openError() << " " << name;
    EXPECT_EQ(source.Size().value, 9);
    std::uint8_t got[4]{};
    const IoResult read = source.ReadAt(7, got);
    EXPECT_EQ(read.value, 2) << "short only at the end";
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(got[0], 8);
    EXPECT_EQ(got[1], 9);
  }
}

// Each read carries its own offset: one open file serves the threads of a
// conversion at once.
TEST(WindowsFileSourceTest, ReadsFromManyThreadsKeepTheirOffsets) {
  ScratchFolder folder;
  Bytes bytes(1 << 16);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  testkit::WriteFile(folder / "MANY.GRP", bytes);
  FileSource source(folder / "MANY.GRP");
  ASSERT_TRUE(source.IsOpen());
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::uint8_t got[257];
      for (std::size_t offset = static_cast<std::size_t>(t); offset + sizeof got <= bytes.size(); offset += 509) {
        const IoResult read = source.ReadAt(static_cast<std::int64_t>(offset), got);
        wrong[static_cast<std::size_t>(t)] += read.value != sizeof got || std::memcmp(got, bytes.data() + offset, sizeof got) != 0;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace pallimor
