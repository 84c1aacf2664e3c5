/*
 * Checks that ExecutablePath gives the running program's own path, and an empty one when the
 * buffer is too small.
 */
#include "platform/executable_path.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/path_access.h"

namespace pallimor::platform {
namespace {

TEST(ExecutablePathTest, NamesThisTestProgram) {
  std::array<char, 4096> buffer{};
  const std::string path(ExecutablePath(buffer));

  ASSERT_FALSE(path.empty());
  const std::size_t name = path.find_last_of("/\\");
  ASSERT_NE(name, std::string::npos) << path;
  // Only 14 characters are compared, so an ending such as .exe still passes.
  EXPECT_EQ(path.substr(name + 1, 14), "platform_tests") << path;
  EXPECT_TRUE(PathExists(path.c_str())) << path;
}

TEST(ExecutablePathTest, IsEmptyRatherThanCutShort) {
  // Eight bytes cannot hold even the 14-character program name.
  std::array<char, 8> buffer{};
  EXPECT_TRUE(ExecutablePath(buffer).empty());
}

}  // namespace
}  // namespace pallimor::platform
