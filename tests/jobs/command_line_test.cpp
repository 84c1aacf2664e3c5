/*
 * Checks how command-line arguments become entries of a pending list and how a program's own
 * folder is found. The argument tests fill a list through AppendArguments, compare its tally, then
 * drain the list to see what was stored and in which order. The folder tests cover the pure path
 * split first, then the real executable's location.
 */
#include "jobs/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/scratch_folder.h"
#include "support/system.h"

namespace pallimor {
namespace {

// Empties the list as it reads, so a second call would find nothing. An empty-string entry does
// not end the loop; only a missing one does.
std::vector<std::string> Entries(PendingList& list) {
  std::vector<std::string> entries;
  while (const auto entry = list.TakeNext()) entries.emplace_back(*entry);
  return entries;
}

TEST(AppendArgumentsTest, TakesEachArgumentAsItStands) {
  auto list = PendingList::Create();
  // Absent from the expected entries below: AppendArguments replaces what the list held.
  list->Append("left over");
  const std::string tooLong(260, 'x');
  const char* const arguments[] = {"a b.grp", "\"q\".grp", "", tooLong.c_str()};

  const AppendTally tally = AppendArguments(arguments, *list);

  EXPECT_EQ(tally.added, 3u);
  EXPECT_EQ(tally.dropped, 1u);
  EXPECT_EQ(Entries(*list), (std::vector<std::string>{"a b.grp", "\"q\".grp", ""}));
}

TEST(AppendArgumentsTest, SearchesAFolderLikeADroppedOne) {
  const testkit::ScratchFolder folder;
  folder.AddFile("games/sub/B.GRP");
  folder.AddFile("games/A.grp");
  folder.AddFile("games/notes.txt");
  auto list = PendingList::Create();
  const std::string games = folder / "games";
  const std::string missing = folder / "missing.GRP";
  const char* const arguments[] = {missing.c_str(), games.c_str(), "x.grp"};

  const AppendTally tally = AppendArguments(arguments, *list);

  // missing.GRP, two archives under games and x.grp make 4; notes.txt is not counted.
  EXPECT_EQ(tally.added, 4u);
  const std::vector<std::string> entries = Entries(*list);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], missing);  // opened as a file, so that its warning names it
  EXPECT_EQ(entries[3], "x.grp");
  // Only the folder's two finds are sorted, so their search order does not matter here.
  std::vector<std::string> found(entries.begin() + 1, entries.begin() + 3);
  std::sort(found.begin(), found.end());
  // Named as a dropped folder's archives are: with the system's separator.
  const char separator = platform::kSeparator;
  EXPECT_EQ(found, (std::vector<std::string>{games + separator + "A.grp", games + separator + "sub" + separator + "B.GRP"}));
}

TEST(ProgramDirectoryTest, EndsAtTheLastSeparator) {
  // Either slash or a drive's colon ends the directory, and it stays in the result.
  const struct {
    const char* path;
    const char* directory;
  } cases[] = {
      {"/usr/local/bin/pallimor-converter", "/usr/local/bin/"},
      {"C:\\tools\\conv.exe", "C:\\tools\\"},
      {"C:conv.exe", "C:"},
      {"/conv", "/"},
      {"dir/sub\\conv", "dir/sub\\"},
      {"conv", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramDirectory(c.path), c.directory) << c.path;
}

TEST(ProgramDirectoryTest, ReadsTheFolderOfThisExecutable) {
  PALLIMOR_POSIX_ONLY("/proc/self/exe (tests/platform checks the Windows side)");
  if (!std::filesystem::exists("/proc/self/exe")) GTEST_SKIP() << "/proc is not mounted here: no /proc/self/exe to compare with";
  const std::string directory = ReadProgramDirectory();

  // Must stop the test here, since back() on an empty string is undefined.
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.back(), '/');
  // Compares the folders themselves, not their spelling, so the trailing slash does no harm.
  EXPECT_TRUE(std::filesystem::equivalent(directory, std::filesystem::canonical("/proc/self/exe").parent_path()));
}

}  // namespace
}  // namespace pallimor
