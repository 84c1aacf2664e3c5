#include "jobs/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pallimor {
namespace {

std::vector<std::string> Entries(PendingList& list) {
  std::vector<std::string> entries;
  while (const auto entry = list.TakeNext()) entries.emplace_back(*entry);
  return entries;
}

struct CommandLineCase {
  const char* name;
  std::string line;
  std::vector<std::string> entries;
};

void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

class ParseCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ParseCommandLineTest, SplitsTheArguments) {
  auto list = PendingList::Create();
  list->Append("left over");

  const AppendTally tally = ParseCommandLine(GetParam().line, *list);

  EXPECT_EQ(Entries(*list), GetParam().entries);
  EXPECT_EQ(tally.added, GetParam().entries.size());
  EXPECT_EQ(tally.dropped, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseCommandLineTest,
    ::testing::Values(
        CommandLineCase{"PlainAndQuoted", R"(conv.exe a.grp "b c.grp")", {"a.grp", "b c.grp"}},
        CommandLineCase{"OnlyTheProgram", "conv.exe", {}},
        CommandLineCase{"OnlyTheProgramAndSpaces", "conv.exe   ", {}},
        CommandLineCase{"Empty", "", {}},
        CommandLineCase{"QuotedProgramWithSpaces", R"("C:\Program Files\conv.exe" x.grp)", {"x.grp"}},
        CommandLineCase{"QuotedProgramDirectlyFollowed", R"("conv.exe"x.grp)", {"x.grp"}},
        CommandLineCase{"UnclosedQuotedProgram", R"("conv.exe a.grp)", {}},
        CommandLineCase{"TabDoesNotSeparate", "conv.exe a\tb.grp", {"a\tb.grp"}},
        CommandLineCase{"QuoteInsideUnquotedIsKept", R"(conv.exe a"b.grp c)", {"a\"b.grp", "c"}},
        CommandLineCase{"EmptyQuotedArgument", R"(conv.exe "" x.grp)", {"", "x.grp"}},
        CommandLineCase{"QuotedJoinedToUnquoted", R"(conv.exe "a"b)", {"a", "b"}},
        CommandLineCase{"QuotedJoinedToQuoted", R"(conv.exe "a""b c")", {"a", "b c"}},
        CommandLineCase{"UnclosedQuoteRunsToTheEnd", R"(conv.exe x "a b)", {"x", "a b"}},
        CommandLineCase{"RunsOfSpaces", "conv.exe   a    b  ", {"a", "b"}},
        CommandLineCase{"BytesAboveAscii", "conv.exe \x82\xA0.grp", {"\x82\xA0.grp"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ParseCommandLineBytesTest, WritesEachEntryWithItsSeparatorThenTheNul) {
  auto list = PendingList::Create();
  ParseCommandLine(R"(conv.exe a.grp "b c.grp")", *list);

  const auto bytes = list->bytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("a.grp\x7F" "b c.grp\x7F") + '\0');
  EXPECT_EQ(list->cursor(), 0u);
}

TEST(ParseCommandLineBytesTest, CountsArgumentsThatCannotBeEntries) {
  auto list = PendingList::Create();
  const std::string line = "conv.exe a.grp " + std::string(260, 'l') + " b.grp";

  const AppendTally tally = ParseCommandLine(line, *list);

  EXPECT_EQ(tally.added, 2u);
  EXPECT_EQ(tally.dropped, 1u);
  EXPECT_EQ(Entries(*list), (std::vector<std::string>{"a.grp", "b.grp"}));
}

TEST(AppendArgumentsTest, TakesEachArgumentAsItStands) {
  auto list = PendingList::Create();
  list->Append("left over");
  const std::string tooLong(260, 'x');
  const char* const arguments[] = {"a b.grp", "\"q\".grp", "", tooLong.c_str()};

  const AppendTally tally = AppendArguments(arguments, *list);

  EXPECT_EQ(tally.added, 3u);
  EXPECT_EQ(tally.dropped, 1u);
  EXPECT_EQ(Entries(*list), (std::vector<std::string>{"a b.grp", "\"q\".grp", ""}));
}

TEST(ProgramDirectoryTest, EndsAtTheLastSeparator) {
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
  const std::string directory = ReadProgramDirectory();

  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.back(), '/');
  EXPECT_TRUE(std::filesystem::equivalent(directory, std::filesystem::canonical("/proc/self/exe").parent_path()));
}

}  // namespace
}  // namespace pallimor
