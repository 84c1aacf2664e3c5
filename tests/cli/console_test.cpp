// The progress bar's line: a message takes its place, cleared first with
// the terminal's own sequence or, on a console that takes none (Windows
// before 10), written over with spaces.

#include "cli/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace pallimor::cli {
namespace {

std::string Written(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

TEST(ConsoleTest, AMessageClearsTheBarWithTheTerminalsSequenceOrWithSpaces) {
  const std::string bar = "[..............................] 0/0 images, 0/1 archives";
  const std::string blank = "\r" + std::string(79, ' ') + "\r";
  struct Case {
    bool clearsLines;
    std::string clear;
  };
  for (const Case& c : {Case{true, "\r\033[K"}, Case{false, blank}}) {
    SCOPED_TRACE(c.clearsLines ? "sequence" : "spaces");
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    {
      Console console(stdout, err, true, c.clearsLines);
      console.StartProgress(1);
      console.Warning("x.grp: damaged");
      console.FinishProgress();
    }
    // The bar, the message in its place, the bar again below it.
    EXPECT_EQ(Written(err), c.clear + bar + c.clear + "grpconv: warning: x.grp: damaged\n" + c.clear + bar + "\n");
    std::fclose(err);
  }
}

}  // namespace
}  // namespace pallimor::cli
