#pragma once
// The boxes are laid out in dialog units, which scale with the dialog font:
// one horizontal unit is a quarter of the font's average character width,
// one vertical unit an eighth of its height.

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace pallimor::ui {

// "ＭＳ ゴシック" at 9 points, or the installed Japanese Gothic font in its place.
QFont DialogFont();

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  int X(int units) const;
  int Y(int units) const;
  QPoint Point(int x, int y) const { return {X(x), Y(y)}; }
  QSize Size(int width, int height) const { return {X(width), Y(height)}; }
  QRect Rect(int x, int y, int width, int height) const { return {Point(x, y), Size(width, height)}; }

 private:
  int baseWidth_;   // average character width in pixels
  int baseHeight_;  // character height in pixels
};

}  // namespace pallimor::ui
