/*
 * Answers colour lookups from two key tables that the constructor sorts once, one with opacity and
 * one without, so a lookup is a binary search. A caller's hint is tried before the search, which
 * lets a run of equal pixels skip it and stay on one entry among duplicates. Nearest() uses
 * neither table and scans the palette in index order.
 */
#include "pack/palette_match.h"

#include <algorithm>
#include <limits>

namespace pallimor::pack {

namespace {

enum class OpacityClass { kTransparent, kOpaque, kPartial };

OpacityClass ClassOf(std::uint32_t colour) {
  const std::uint32_t opacity = colour >> 24;
  return opacity == 0 ? OpacityClass::kTransparent : opacity == 255 ? OpacityClass::kOpaque : OpacityClass::kPartial;
}

int Component(std::uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

std::uint64_t Distance(std::uint32_t a, std::uint32_t b, bool withOpacity) {
  std::uint64_t sum = 0;
  for (int shift = 0; shift < (withOpacity ? 32 : 24); shift += 8) {
    const int d = Component(a, shift) - Component(b, shift);
    sum += static_cast<std::uint64_t>(d * d);
  }
  return sum;
}

// The entry of the first sorted key whose upper 32 bits are `key`, or kNoEntry.
int Lookup(const std::array<std::uint64_t, kPaletteEntries>& sorted, std::uint32_t key) {
  // The low half is zero, so the search lands on the lowest entry among equal colours: with the
  // key at entries 3 and 7, it stops at key << 32 | 3.
  const std::uint64_t wanted = static_cast<std::uint64_t>(key) << 32;
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), wanted);
  // For an absent colour lower_bound stops at the next larger key, hence the check of the upper
  // half.
  if (it == sorted.end() || (*it >> 32) != key) return kNoEntry;
  return static_cast<int>(*it & 0xFFFF);
}

}  // namespace

PaletteMatcher::PaletteMatcher(std::span<const std::uint8_t, kPaletteBytes> palette,
                               const std::array<std::uint8_t, kPaletteEntries>& opacity) {
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    const std::uint8_t* rgba = palette.data() + 4 * e;
    colours_[e] = ColourKey(rgba[0], rgba[1], rgba[2], opacity[e]);
    sorted_[e] = static_cast<std::uint64_t>(colours_[e]) << 32 | e;
    sortedRgb_[e] = static_cast<std::uint64_t>(colours_[e] & 0xFFFFFF) << 32 | e;
    if (firstTransparent_ == kNoEntry && opacity[e] == 0) firstTransparent_ = static_cast<int>(e);
  }
  std::sort(sorted_.begin(), sorted_.end());
  std::sort(sortedRgb_.begin(), sortedRgb_.end());
}

int PaletteMatcher::Find(std::uint32_t colour, int hint) const {
  const bool transparent = colour >> 24 == 0;
  if (hint != kNoEntry) {
    // The hint is not range-checked: it must be kNoEntry or a valid index.
    const std::uint32_t at = colours_[static_cast<std::size_t>(hint)];
    if (at == colour || (transparent && at >> 24 == 0)) return hint;
  }
  const int exact = Lookup(sorted_, colour);
  // The exact match comes first, so a transparent pixel whose colour survived keeps its own entry
  // among several transparent ones.
  if (exact != kNoEntry || !transparent) return exact;
  return firstTransparent_;
}

int PaletteMatcher::FindExact(std::uint32_t colour) const { return Lookup(sorted_, colour); }

int PaletteMatcher::FindColour(std::uint32_t colour, int hint) const {
  const std::uint32_t rgb = colour & 0xFFFFFF;
  if (hint != kNoEntry && (colours_[static_cast<std::size_t>(hint)] & 0xFFFFFF) == rgb) return hint;
  return Lookup(sortedRgb_, rgb);
}

int PaletteMatcher::Nearest(std::uint32_t colour) const {
  const OpacityClass wanted = ClassOf(colour);
  bool anyOfClass = false;
  for (const std::uint32_t c : colours_) anyOfClass = anyOfClass || ClassOf(c) == wanted;
  int best = kNoEntry;
  std::uint64_t bestDistance = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t e = 0; e < kPaletteEntries; ++e) {
    if (anyOfClass && ClassOf(colours_[e]) != wanted) continue;
    if (wanted == OpacityClass::kTransparent && anyOfClass) return static_cast<int>(e);  // colour does not count
    // Without an entry of the class, opacity counts too: for a colour of opacity 128, an opaque
    // entry adds 127 * 127 = 16129.
    const std::uint64_t d = Distance(colour, colours_[e], wanted == OpacityClass::kPartial || !anyOfClass);
    if (d < bestDistance) {
      best = static_cast<int>(e);
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace pallimor::pack
