#pragma once
// A few drawing primitives on 8-bit palette images, enough to make the
// bundled samples: filled shapes, gradients and palettes. Deterministic: no
// randomness, no clock, the same bytes on every machine.

#include <cstdint>

#include "archive_builder/archive_builder.h"

namespace pallimor::samples {

using builder::Image;

Image BlankImage(int width, int height, std::uint8_t index = 0);

void FillRect(Image& image, int x0, int y0, int x1, int y1, std::uint8_t index);
void FillCircle(Image& image, int cx, int cy, int radius, std::uint8_t index);
// Rows from y0 to y1 take indices from `first` to `last`, top to bottom.
void VerticalGradient(Image& image, int y0, int y1, std::uint8_t first, std::uint8_t last);
// Each column x from 0 fills downwards from a wave height.
void Hills(Image& image, int baseY, int amplitude, int period, int phase, std::uint8_t index);

void SetColor(Image& image, int index, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
              std::uint8_t alpha = 0x80);
// Entries from `first` to `last` blend from one colour to the other.
void PaletteRamp(Image& image, int first, int last, const std::uint8_t from[3], const std::uint8_t to[3],
                 std::uint8_t alpha = 0x80);

}  // namespace pallimor::samples
