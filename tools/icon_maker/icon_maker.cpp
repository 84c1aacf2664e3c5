// Draws the program's icon, 32 x 32 and 16 x 16 in 16 colours, and a
// scalable SVG of the 32 x 32 design: a blue square with rounded corners,
// transparent outside them, lettered in blocky 3 x 5 pixel capitals.
//
//   icon_maker OUTPUT_FOLDER
// writes pallimor-converter-32.png, pallimor-converter-16.png and
// pallimor-converter.svg there. The output is the same on every run.

#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTextStream>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

// The 16 colours; index 0 is transparent.
enum Ink : std::uint8_t { kClear, kEdge, kBody, kLight, kShade, kYellow, kGreen, kSky };
// Entries 0 to 7 follow the order of Ink, whose values WritePng and WriteSvg use as indices here,
// so the two must change together. Only entry 0 has alpha 0; qRgb makes the others opaque.
constexpr std::array<QRgb, 16> kColours = {
    qRgba(0, 0, 0, 0),     qRgb(12, 28, 110),  qRgb(32, 76, 206),  qRgb(84, 132, 240),
    qRgb(8, 16, 64),       qRgb(255, 226, 0),  qRgb(64, 222, 64),  qRgb(140, 212, 255),
    qRgb(0, 0, 0),         qRgb(128, 128, 128), qRgb(192, 192, 192), qRgb(255, 255, 255),
    qRgb(128, 0, 0),       qRgb(0, 128, 0),    qRgb(0, 0, 128),    qRgb(128, 128, 0),
};

struct Glyph {
  char letter;
  std::array<std::string_view, 5> rows;
};

// Holds the letters the two icons spell and no others. DrawLines dereferences what FindGlyph
// returns, so new wording needs its letters added here first.
constexpr std::array<Glyph, 13> kGlyphs = {{
    {'A', {".#.", "#.#", "###", "#.#", "#.#"}},
    {'B', {"##.", "#.#", "##.", "#.#", "##."}},
    {'C', {".##", "#..", "#..", "#..", ".##"}},
    {'E', {"###", "#..", "##.", "#..", "###"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}},
    {'L', {"#..", "#..", "#..", "#..", "###"}},
    {'M', {"#.#", "###", "###", "#.#", "#.#"}},
    {'N', {"##.", "#.#", "#.#", "#.#", "#.#"}},
    {'O', {".#.", "#.#", "#.#", "#.#", ".#."}},
    {'P', {"##.", "#.#", "##.", "#..", "#.."}},
    {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
    {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
}};

const Glyph* FindGlyph(char letter) {
  for (const Glyph& glyph : kGlyphs) {
    if (glyph.letter == letter) return &glyph;
  }
  return nullptr;
}

struct Line {
  std::string_view text;
  Ink ink;
};

// A square grid of inks, stored row by row. It starts as kClear, and whatever no drawing call
// covers stays transparent in both output formats.
class PixelGrid {
 public:
  explicit PixelGrid(int size) : size_(size), pixels_(static_cast<std::size_t>(size * size), kClear) {}

  int size() const { return size_; }
  // Takes only coordinates inside the grid; Set, by contrast, drops those outside.
  Ink at(int x, int y) const { return pixels_[Index(x, y)]; }
  void Set(int x, int y, Ink ink) {
    if (x >= 0 && y >= 0 && x < size_ && y < size_) pixels_[Index(x, y)] = ink;
  }

  // The rounded square: a dark edge, a lighter top-left rim, the blue body.
  void DrawRoundedSquare(int radius) {
    for (int y = 0; y < size_; ++y) {
      for (int x = 0; x < size_; ++x) {
        if (!Inside(x, y, radius)) continue;
        // An inside pixel with an outside neighbour above, below, left or right is edge. The rim
        // test looks two pixels left and up, so the rim lies just within the edge on those sides
        // only. In row 16 of the large icon, x = 0 is kEdge, 1 is kLight, 2 to 30 are kBody and 31
        // is kEdge.
        const bool edge = !Inside(x - 1, y, radius) || !Inside(x + 1, y, radius) || !Inside(x, y - 1, radius) ||
                          !Inside(x, y + 1, radius);
        const bool rim = !Inside(x - 2, y, radius) || !Inside(x, y - 2, radius);
        Set(x, y, edge ? kEdge : rim ? kLight : kBody);
      }
    }
  }

  // Centred lines of capitals, one pixel between letters, `gap` rows
  // between lines; with `shadowed` each letter casts a shadow below and to
  // the right.
  void DrawLines(const std::vector<Line>& lines, int gap, bool shadowed) {
    // Four lines with gap 2 take 4 * 5 + 3 * 2 = 26 rows, so on the 32-pixel grid the first starts
    // at row 3.
    const int height = static_cast<int>(lines.size()) * 5 + (static_cast<int>(lines.size()) - 1) * gap;
    int top = (size_ - height) / 2;
    for (const Line& line : lines) {
      // A letter and its gap take 4 columns, less the gap after the last: CONVERT is 7 * 4 - 1 =
      // 27 wide and starts at column 2.
      const int width = static_cast<int>(line.text.size()) * 4 - 1;
      const int left = (size_ - width) / 2;
      // The line's shadows go down first and the letters cover them; in the other order a letter's
      // shadow would paint over its own strokes.
      for (const bool shadow : {true, false}) {
        if (shadow && !shadowed) continue;
        for (std::size_t i = 0; i < line.text.size(); ++i) {
          DrawGlyph(*FindGlyph(line.text[i]), left + static_cast<int>(i) * 4 + (shadow ? 1 : 0), top + (shadow ? 1 : 0),
                    shadow ? kShade : line.ink);
        }
      }
      top += 5 + gap;
    }
  }

 private:
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y * size_ + x); }

  bool Inside(int x, int y, int radius) const {
    if (x < 0 || y < 0 || x >= size_ || y >= size_) return false;
    const double px = x + 0.5;
    const double py = y + 0.5;
    // The nearest point of the square inset by the radius; only in the corners do both differences
    // count, which rounds them. With size 32 and radius 5, pixel (0, 0) gives 20.25 + 20.25 =
    // 40.5, above 25 and so outside, while (1, 1) gives 24.5 and is inside. The radius must not
    // exceed half the size, or clamp gets crossed limits.
    const double cx = std::clamp(px, double(radius), double(size_ - radius));
    const double cy = std::clamp(py, double(radius), double(size_ - radius));
    return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= double(radius) * radius;
  }

  void DrawGlyph(const Glyph& glyph, int left, int top, Ink ink) {
    for (int row = 0; row < 5; ++row) {
      for (int column = 0; column < 3; ++column) {
        if (glyph.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] == '#') {
          Set(left + column, top + row, ink);
        }
      }
    }
  }

  int size_;
  std::vector<Ink> pixels_;
};

PixelGrid LargeIcon() {
  PixelGrid grid(32);
  grid.DrawRoundedSquare(5);
  grid.DrawLines({{"PALLI", kYellow}, {"MOR", kYellow}, {"BMP", kGreen}, {"CONVERT", kSky}}, 2, true);
  return grid;
}

PixelGrid SmallIcon() {
  PixelGrid grid(16);
  grid.DrawRoundedSquare(4);
  grid.DrawLines({{"PAL", kYellow}, {"BMP", kYellow}}, 1, false);
  return grid;
}

bool WritePng(const PixelGrid& grid, const QString& path) {
  QImage image(grid.size(), grid.size(), QImage::Format_Indexed8);
  // Set before the pixels: on an indexed image setPixel takes an index that must already exist in
  // the colour table.
  image.setColorTable(QList<QRgb>(kColours.begin(), kColours.end()));
  for (int y = 0; y < grid.size(); ++y) {
    for (int x = 0; x < grid.size(); ++x) image.setPixel(x, y, grid.at(x, y));
  }
  return image.save(path, "PNG");
}

// One rectangle per horizontal run of a colour, drawn without smoothing.
bool WriteSvg(const PixelGrid& grid, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QTextStream out(&file);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 " << grid.size() << ' '
      << grid.size() << "\" shape-rendering=\"crispEdges\">\n"
      << "  <title>Pallimor Converter</title>\n";
  for (int y = 0; y < grid.size(); ++y) {
    for (int x = 0; x < grid.size();) {
      // x jumps to the end of each run, so equal inks from 3 to 6 become one rect of width 4.
      // Clear runs write nothing, which keeps the corners transparent; name() leaves out alpha,
      // which loses nothing as the other inks are opaque.
      const Ink ink = grid.at(x, y);
      int end = x + 1;
      while (end < grid.size() && grid.at(end, y) == ink) ++end;
      if (ink != kClear) {
        out << "  <rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << (end - x) << "\" height=\"1\" fill=\""
            << QColor(kColours[ink]).name() << "\"/>\n";
      }
      x = end;
    }
  }
  out << "</svg>\n";
  return out.status() == QTextStream::Ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: icon_maker OUTPUT_FOLDER\n", stderr);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
  const PixelGrid large = LargeIcon();
  // The chain stops at the first failure and leaves files already written in place. The folder
  // must exist, as nothing here creates it.
  const bool written = WritePng(large, folder + QStringLiteral("pallimor-converter-32.png")) &&
                       WritePng(SmallIcon(), folder + QStringLiteral("pallimor-converter-16.png")) &&
                       WriteSvg(large, folder + QStringLiteral("pallimor-converter.svg"));
  if (!written) {
    std::fprintf(stderr, "icon_maker: cannot write the icons into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
