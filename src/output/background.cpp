#include "output/background.h"

namespace pallimor {

namespace {
constexpr std::uint32_t Pack(Rgb color) {
  return static_cast<std::uint32_t>(color.red) | (static_cast<std::uint32_t>(color.green) << 8) |
         (static_cast<std::uint32_t>(color.blue) << 16);
}
constexpr std::uint8_t ByteAt(std::uint32_t packed, int shift) { return static_cast<std::uint8_t>((packed >> shift) & 0xFF); }
}  // namespace

// One word for the three components, so a reader never sees half of a change.
Rgb BackgroundOptions::Color() const {
  const std::uint32_t packed = color_.load(std::memory_order_relaxed);
  return {ByteAt(packed, 0), ByteAt(packed, 8), ByteAt(packed, 16)};
}

void BackgroundOptions::SetColor(Rgb color) { color_.store(Pack(color), std::memory_order_relaxed); }

}  // namespace pallimor
