#include "platform/wildcards.h"

#include <cstddef>

#include "platform/ascii.h"

namespace pallimor::platform {

namespace {

// The bytes of the character that begins at `at`: a UTF-8 sequence as long
// as its lead byte says, cut short by the end or by a byte that does not
// continue it; one byte for anything else.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t wanted = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  std::size_t length = 1;
  while (length < wanted && at + length < text.size() &&
         (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) {
    ++length;
  }
  return length;
}

}  // namespace

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  if (name == "." || name == "..") return false;
  if (name.starts_with('.') && !pattern.starts_with('.')) return false;
  // Greedy, going back only to the last "*": where that "*" stopped moves
  // on by one character and the rest of the pattern is tried again.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t afterStar = std::string_view::npos;
  std::size_t starEnd = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      afterStar = ++p;
      starEnd = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += CharacterLength(name, n);
    } else if (p < pattern.size() && AsciiUpper(pattern[p]) == AsciiUpper(name[n])) {
      ++p;
      ++n;
    } else if (afterStar != std::string_view::npos) {
      starEnd += CharacterLength(name, starEnd);
      n = starEnd;
      p = afterStar;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace pallimor::platform
