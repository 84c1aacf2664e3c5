#include "jobs/progress_text.h"

#include <gtest/gtest.h>

namespace pallimor {
namespace {

TEST(ProgressTextTest, FormatsTheWord) {
  const struct {
    std::uint32_t word;
    const char* text;
  } cases[] = {
      {0xFFFF'FFFFu, "(解析中)"},
      {0x0003'FFFFu, "(解析中)"},  // the low 16 bits alone decide
      {(3u << 16) | 0, "(000/003)"},
      {(3u << 16) | 2, "(002/003)"},
      {(12u << 16) | 11, "(011/012)"},
      {(383u << 16) | 382, "(382/383)"},
      {(65535u << 16) | 65534, "(65534/65535)"},  // the widest text still fits the buffer
  };
  for (const auto& c : cases) {
    ProgressTextBuffer buffer;
    EXPECT_EQ(ProgressText(ProgressWord::FromRaw(c.word), buffer), c.text) << std::hex << c.word;
  }
}

}  // namespace
}  // namespace pallimor
