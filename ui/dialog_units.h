// Dialog units to pixels, as the window library maps a template: a horizontal unit is a quarter
// of the dialog font's average character width, a vertical unit an eighth of its height, and each
// product is rounded to the nearest pixel (MulDiv).
#pragma once

namespace orvik::ui {

struct DialogBaseUnits {
  int x;  // average character width of the dialog font, pixels
  int y;  // character height of the dialog font, pixels
};

struct PixelRect {
  int x;
  int y;
  int width;
  int height;
  bool operator==(const PixelRect&) const = default;
};

// a × b / c rounded half away from zero; 0 when c is 0.
constexpr int MulDiv(int a, int b, int c) {
  if (c == 0) return 0;
  const long long product = static_cast<long long>(a) * b;
  const long long half = (c > 0 ? c : -c) / 2;
  const bool negative = (product < 0) != (c < 0);
  const long long magnitude = (product < 0 ? -product : product) + half;
  const long long quotient = magnitude / (c > 0 ? c : -c);
  return static_cast<int>(negative ? -quotient : quotient);
}

constexpr PixelRect MapDialogRect(DialogBaseUnits base, int x, int y, int cx, int cy) {
  return {MulDiv(x, base.x, 4), MulDiv(y, base.y, 8), MulDiv(cx, base.x, 4), MulDiv(cy, base.y, 8)};
}

}  // namespace orvik::ui
