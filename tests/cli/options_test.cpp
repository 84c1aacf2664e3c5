// grpconv's command line: what each accepted form sets, and which forms are
// usage errors (exit 2).

#include "cli/options.h"

#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pallimor::cli {
namespace {

// Feeds argument lists straight to ParseArguments, with no process started, and checks the
// returned command, settings and exit code together with the text written to two string streams.
// Tests go through Parse, which supplies the program name, so a case lists just what a user would
// type after it. Accepted forms are checked field by field. Refused forms are rows of a
// parameterized suite whose single body asks for the usage exit code and some message, while a
// refusal with a fixed wording has a test of its own.
struct Parsed {
  ParsedArguments arguments;
  std::string out;
  std::string err;
};

Parsed Parse(std::vector<std::string> args) {
  // The name must go in before the pointers are taken: inserting moves the strings and may
  // reallocate the vector, which would leave earlier c_str() results dangling.
  args.insert(args.begin(), "grpconv");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out;
  std::ostringstream err;
  // argv points into args, which lives until Parse returns. The two texts start empty and are
  // copied from the streams once parsing is done.
  Parsed parsed{ParseArguments(static_cast<int>(argv.size()), argv.data(), out, err), "", ""};
  parsed.out = out.str();
  parsed.err = err.str();
  return parsed;
}

TEST(GrpconvOptions, PathsAloneTakeTheDefaults) {
  const Parsed parsed = Parse({"a.grp", "folder"});
  ASSERT_EQ(parsed.arguments.command, Command::kConvert);
  const ConvertSettings& s = parsed.arguments.settings;
  EXPECT_EQ(s.paths, (std::vector<std::string>{"a.grp", "folder"}));
  EXPECT_EQ(s.outputDirectory, "");
  EXPECT_FALSE(s.background.has_value());
  EXPECT_FALSE(s.dryRun);
  EXPECT_FALSE(s.quiet);
  // hardware_concurrency() may return 0 when the count cannot be told, so the expected default is
  // held to at least one job.
  EXPECT_EQ(s.jobs, std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_EQ(s.format, ImageFormat::kBmp);
  EXPECT_FALSE(s.tree);
}

TEST(GrpconvOptions, PngFilesTheirLevelAndTheTree) {
  struct Case {
    std::vector<std::string> args;
    ImageFormat format;
    int level;
    bool tree;
  };
  // Levels 0 and 12 are the two ends of the accepted range; 13 and -1 are among the usage errors
  // below. Rows without --png-level expect 1, the default, which the field holds for BMP too. The
  // third row joins option and value with '=', the others pass them as two arguments.
  const Case cases[] = {
      {{"--format", "png", "x.grp"}, ImageFormat::kPng, 1, false},
      {{"-f", "png", "--png-level", "0", "--tree", "x.grp"}, ImageFormat::kPng, 0, true},
      {{"--format=png", "--png-level=12", "x.grp"}, ImageFormat::kPng, 12, false},
      {{"-f", "bmp", "--tree", "x.grp"}, ImageFormat::kBmp, 1, true},
      // Either case, as the files' own extensions are written.
      {{"--format", "PNG", "--png-level", "3", "x.grp"}, ImageFormat::kPng, 3, false},
      {{"-f", "Bmp", "x.grp"}, ImageFormat::kBmp, 1, false},
  };
  for (const Case& c : cases) {
    const Parsed parsed = Parse(c.args);
    ASSERT_EQ(parsed.arguments.command, Command::kConvert) << parsed.err;
    const ConvertSettings& s = parsed.arguments.settings;
    EXPECT_EQ(s.format, c.format) << c.args[0];
    EXPECT_EQ(s.pngLevel, c.level) << c.args[0];
    EXPECT_EQ(s.tree, c.tree) << c.args[0];
  }
}

TEST(GrpconvOptions, EveryOptionInShortAndLongForm) {
  const std::string folder = ::testing::TempDir();  // exists, ends in a separator ('\\' on Windows)
  // Drops the last character, so "/tmp/" becomes "/tmp": the same existing folder, now without its
  // separator.
  const std::string bare = folder.substr(0, folder.size() - 1);
  for (const bool longForm : {false, true}) {
    SCOPED_TRACE(longForm ? "long" : "short");
    // The two forms differ in their values as well as their spelling: the long one gives a bare
    // folder and a colour with '#' and mixed-case digits, the short one a folder ending in its
    // separator and a colour without '#'.
    const Parsed parsed = longForm ? Parse({"--output", bare, "--background", "#A0b1C2", "--dry-run", "--jobs", "3",
                                            "--quiet", "x.grp"})
                                   : Parse({"-o", folder, "-b", "0000ff", "-n", "-j", "3", "-q", "x.grp"});
    ASSERT_EQ(parsed.arguments.command, Command::kConvert) << parsed.err;
    const ConvertSettings& s = parsed.arguments.settings;
    // The folder given with its separator (Windows gives a backslash) keeps
    // it; the bare one gets the system's ('\\' on Windows).
    EXPECT_EQ(s.outputDirectory, longForm ? bare + platform::kSeparator : folder) << "one separator at the end, never two";
    ASSERT_TRUE(s.background.has_value());
    // "0000ff" must give 0, 0, 255; read blue first it would give 255, 0, 0.
    EXPECT_EQ(*s.background, longForm ? (Rgb{0xA0, 0xB1, 0xC2}) : (Rgb{0, 0, 255})) << "red first";
    EXPECT_TRUE(s.dryRun);
    EXPECT_TRUE(s.quiet);
    EXPECT_EQ(s.jobs, 3u);
  }
}

TEST(GrpconvOptions, InfoTakesArchives) {
  const Parsed parsed = Parse({"info", "a.grp", "b.grp"});
  ASSERT_EQ(parsed.arguments.command, Command::kInfo);
  EXPECT_EQ(parsed.arguments.settings.paths, (std::vector<std::string>{"a.grp", "b.grp"}));
}

TEST(GrpconvOptions, HelpAndVersionExitWithZero) {
  for (const char* flag : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(flag);
    const Parsed parsed = Parse({flag});
    EXPECT_EQ(parsed.arguments.command, Command::kExit);
    EXPECT_EQ(parsed.arguments.exitCode, 0);
    // The text is looked for in out, not err: help and version are answers, not complaints.
    EXPECT_NE(parsed.out.find("grpconv"), std::string::npos);
  }
}

// The usage line shows every form the command line takes.
TEST(GrpconvOptions, HelpShowsTheFormOfEachCommand) {
  const Parsed parsed = Parse({"--help"});
  // One search string spans all four lines, so their order and adjacency are checked along with
  // their wording.
  EXPECT_NE(parsed.out.find("Usage: grpconv [OPTIONS] PATH...\n"
                            "       grpconv info [OPTIONS] ARCHIVE...\n"
                            "       grpconv unpack [OPTIONS] ARCHIVE...\n"
                            "       grpconv pack [OPTIONS] FOLDER\n"),
            std::string::npos)
      << parsed.out;
}

TEST(GrpconvOptions, InfoTakesJson) {
  // The run without --json is the control: it shows that the flag is off until asked for.
  const Parsed table = Parse({"info", "a.grp"});
  const Parsed json = Parse({"info", "--json", "a.grp", "b.grp"});
  ASSERT_EQ(json.arguments.command, Command::kInfo);
  EXPECT_FALSE(table.arguments.json);
  EXPECT_TRUE(json.arguments.json);
  EXPECT_EQ(json.arguments.settings.paths, (std::vector<std::string>{"a.grp", "b.grp"}));
}

// Paths before a command's name are a conversion's: the message says where
// they belong, not that the command has none.
TEST(GrpconvOptions, PathsBeforeACommandAreRefusedWithItsForm) {
  // The option before the path is there to show that the message names X.GRP, the misplaced path,
  // and not -n. Comparing the whole of err also rules out a second message.
  const Parsed parsed = Parse({"-n", "X.GRP", "info"});
  EXPECT_EQ(parsed.arguments.exitCode, kExitUsage);
  EXPECT_EQ(parsed.err,
            "grpconv: X.GRP comes before info: a command takes its paths and options after its name: "
            "grpconv info [OPTIONS] ARCHIVE...\n");
}

struct UsageErrorCase {
  const char* label;
  std::vector<std::string> args;
};

class GrpconvUsageError : public ::testing::TestWithParam<UsageErrorCase> {};

TEST_P(GrpconvUsageError, ExitsWithTwoAndSaysWhy) {
  const Parsed parsed = Parse(GetParam().args);
  // kExit alone does not mean an error, since --help ends in it too with code 0; the exit code
  // tells the two apart.
  EXPECT_EQ(parsed.arguments.command, Command::kExit);
  EXPECT_EQ(parsed.arguments.exitCode, kExitUsage);
  EXPECT_FALSE(parsed.err.empty());
}

// Labels become part of the test names, so they must be unique and hold just letters, digits and
// underscores. In png_level_for_bmp the level 6 is within range: it is refused because no --format
// was given and the default is BMP.
INSTANTIATE_TEST_SUITE_P(
    Forms, GrpconvUsageError,
    ::testing::Values(UsageErrorCase{"no_path", {}}, UsageErrorCase{"options_without_path", {"-q", "-n"}},
                      UsageErrorCase{"unknown_option", {"--colour", "a.grp"}},
                      UsageErrorCase{"zero_jobs", {"-j", "0", "a.grp"}},
                      UsageErrorCase{"jobs_not_a_number", {"-j", "many", "a.grp"}},
                      UsageErrorCase{"colour_too_short", {"-b", "FFF", "a.grp"}},
                      UsageErrorCase{"colour_not_hex", {"-b", "GG0000", "a.grp"}},
                      UsageErrorCase{"output_below_a_file", {"-o", "/dev/null/out", "a.grp"}},
                      UsageErrorCase{"output_is_a_file", {"-o", "/dev/null", "a.grp"}},
                      UsageErrorCase{"info_without_archive", {"info"}},
                      UsageErrorCase{"format_unknown", {"--format", "gif", "a.grp"}},
                      UsageErrorCase{"png_level_above_12", {"-f", "png", "--png-level", "13", "a.grp"}},
                      UsageErrorCase{"png_level_below_0", {"-f", "png", "--png-level", "-1", "a.grp"}},
                      UsageErrorCase{"png_level_for_bmp", {"--png-level", "6", "a.grp"}},
                      UsageErrorCase{"paths_and_info", {"a.grp", "info", "b.grp"}}),
    [](const auto& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace pallimor::cli
