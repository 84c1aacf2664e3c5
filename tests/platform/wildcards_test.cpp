// The wildcards grpconv.exe expands in its own command line: which names a
// pattern matches, on either system (the matching is the same code).

#include "platform/wildcards.h"

#include <gtest/gtest.h>

namespace pallimor {
namespace {

TEST(WildcardsTest, PatternsMatchTheNamesAWindowsUserMeans) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.GRP", "face01.grp", true},      // letters in either case
      {"*.grp", "FACE01.GRP", true},
      {"*.grp", "face01.grpbak", false},  // no match through a longer extension
      {"*.grp", "face01.gr", false},
      {"*", "FACE01.GRP", true},
      {"FACE0?.GRP", "FACE01.GRP", true},
      {"FACE0?.GRP", "FACE0.GRP", false},  // "?" is exactly one character
      {"FACE0?.GRP", "FACE012.GRP", false},
      {"?.GRP", "画.GRP", true},            // one character, three bytes
      {"??.GRP", "画.GRP", false},
      {"画*", "画像ファイル.GRP", true},
      {"*ファイル*", "画像ファイル.GRP", true},
      {"*ﾌｧｲﾙ*", "画像ファイル.GRP", false},  // half-width kana are other characters
      {"ＦＡＣＥ*", "ｆａｃｅ01.GRP", false},  // full-width letters match only themselves
      {"a*b*c", "axxbyyc", true},          // going back to the last "*"
      {"a*b*c", "axxbyy", false},
      {"*a*a", "aaa", true},
      {"**", "x", true},
      {"*", ".hidden", false},  // left out, as the folder search leaves it
      {".*", ".hidden", true},
      {".*", "..", false},
      {"*", ".", false},
      {"", "", true},
      {"", "x", false},
      {"x", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " against " << c.name;
  }
}

TEST(WildcardsTest, OnlyAsteriskAndQuestionMarkAreWildcards) {
  EXPECT_TRUE(platform::HasWildcard("*.GRP"));
  EXPECT_TRUE(platform::HasWildcard("FACE0?.GRP"));
  EXPECT_FALSE(platform::HasWildcard("[ab].GRP"));
  EXPECT_FALSE(platform::HasWildcard("画像.GRP"));
}

}  // namespace
}  // namespace pallimor
