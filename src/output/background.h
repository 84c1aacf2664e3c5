#pragma once
// The two output options: whether to composite partly transparent colours
// over a background colour, and that colour. The options box changes them on
// the user-interface thread while a worker may be rendering, so both are
// atomics; the renderer reads them once per image.

#include <atomic>
#include <cstdint>

namespace pallimor {

struct Rgb {
  std::uint8_t red = 255;
  std::uint8_t green = 255;
  std::uint8_t blue = 255;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct RenderSettings {
  bool useBackground = false;
  Rgb background{};
};

class BackgroundOptions {
 public:
  bool UseBackground() const { return use_.load(std::memory_order_relaxed); }
  void SetUseBackground(bool on) { use_.store(on, std::memory_order_relaxed); }
  Rgb Color() const;
  void SetColor(Rgb color);
  RenderSettings Snapshot() const { return {UseBackground(), Color()}; }

 private:
  std::atomic<bool> use_{false};
  std::atomic<std::uint32_t> color_{0xFFFFFF};  // red in the low byte, then green, then blue
};

}  // namespace pallimor
