#pragma once
// Fixed texts built at compile time, so that a message can take its numbers
// from the constants of archive/limits.h and still be a plain string_view
// with static storage: describing a problem allocates nothing.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace pallimor {

class FixedText {
 public:
  static constexpr std::size_t kCapacity = 120;

  constexpr FixedText& Add(std::string_view text) {
    for (const char c : text) Put(c);
    return *this;
  }
  // In decimal with a comma between groups of three digits (602,112).
  constexpr FixedText& Number(std::size_t value) {
    std::array<char, 32> digits{};
    std::size_t count = 0;
    do {
      if (count % 4 == 3) digits[count++] = ',';
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) Put(digits[--count]);
    return *this;
  }
  // 1st, 2nd, 3rd, 4th, 11th, 383rd.
  constexpr FixedText& Ordinal(std::size_t value) {
    Number(value);
    const std::size_t lastTwo = value % 100;
    if (lastTwo >= 11 && lastTwo <= 13) return Add("th");
    switch (value % 10) {
      case 1: return Add("st");
      case 2: return Add("nd");
      case 3: return Add("rd");
      default: return Add("th");
    }
  }
  constexpr std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  constexpr void Put(char c) {
    // Past the capacity the build fails: a constant expression cannot index
    // out of bounds.
    bytes_[size_++] = c;
  }
  std::array<char, kCapacity> bytes_{};
  std::size_t size_ = 0;
};

// A size in bytes as every message writes it: 602,112.
inline std::string GroupedNumber(std::size_t value) { return std::string(FixedText{}.Number(value).view()); }

}  // namespace pallimor
