#pragma once
// Byte-wise ASCII text: letter case and hexadecimal digits, whatever the
// locale. Paths and names are compared and upper-cased a byte at a time, so
// that the bytes of other scripts (UTF-8, Shift-JIS) pass unchanged.

#include <algorithm>
#include <string_view>

namespace pallimor {

constexpr bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The same letters, a-z and A-Z taken as one.
constexpr bool SameAsciiLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

// The value of a hexadecimal digit (either case), -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lower-case digit of `value` (0 to 15).
constexpr char HexDigit(unsigned value) { return "0123456789abcdef"[value & 15]; }

}  // namespace pallimor
