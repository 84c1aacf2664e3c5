#pragma once
// The word a conversion run reports its progress with: all bits set while
// the index is built ("analysing"); afterwards the image count in the high
// 16 bits and the number of the image being started in the low 16 bits. A
// word whose low 16 bits are 0xFFFF counts as analysing, whatever its high
// bits.

#include <cstddef>
#include <cstdint>

namespace pallimor {

class ProgressWord {
 public:
  static constexpr ProgressWord Analysing() { return ProgressWord(0xFFFF'FFFFu); }
  static constexpr ProgressWord Image(std::size_t count, std::size_t imageNumber) {
    return ProgressWord(static_cast<std::uint32_t>(((count & 0xFFFF) << 16) | (imageNumber & 0xFFFF)));
  }
  static constexpr ProgressWord FromRaw(std::uint32_t raw) { return ProgressWord(raw); }

  constexpr bool IsAnalysing() const { return imageNumber() == 0xFFFF; }
  constexpr unsigned imageNumber() const { return raw_ & 0xFFFF; }
  constexpr unsigned imageCount() const { return raw_ >> 16; }
  constexpr std::uint32_t raw() const { return raw_; }

  friend constexpr bool operator==(ProgressWord, ProgressWord) = default;

 private:
  constexpr explicit ProgressWord(std::uint32_t raw) : raw_(raw) {}
  std::uint32_t raw_;
};

class ProgressReceiver {
 public:
  virtual ~ProgressReceiver() = default;
  virtual void Progress(ProgressWord word) = 0;
};

}  // namespace pallimor
