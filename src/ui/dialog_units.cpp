#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

namespace pallimor::ui {

QFont DialogFont() {
  QFont font;
  // Fontconfig picks the first family that is installed.
  font.setFamilies({QString::fromUtf8("ＭＳ ゴシック"), QStringLiteral("MS Gothic"), QStringLiteral("IPAGothic"),
                    QString::fromUtf8("IPAゴシック")});
  font.setPointSize(9);
  return font;
}

namespace {

// Rounded a * b / c, as the dialog manager scales its templates.
int Scale(int a, int b, int c) { return (a * b + (a >= 0 ? c / 2 : -c / 2)) / c; }

// The average width over the Latin letters, rounded: the same measure the
// dialog templates were drawn against.
int AverageCharWidth(const QFontMetrics& metrics) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const int total = metrics.horizontalAdvance(QString::fromLatin1(kAlphabet));
  return (total / 26 + 1) / 2;
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  baseWidth_ = std::max(1, AverageCharWidth(metrics));
  baseHeight_ = std::max(1, metrics.height());
}

int DialogUnits::X(int units) const { return Scale(units, baseWidth_, 4); }
int DialogUnits::Y(int units) const { return Scale(units, baseHeight_, 8); }

}  // namespace pallimor::ui
