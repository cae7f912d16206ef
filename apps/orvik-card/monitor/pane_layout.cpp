/*
 * Lays out a pane in window pixels: the overlay strip on top, then the picture fitted to its
 * display aspect and centred, and with scopes the lower part split into a waveform on the left and
 * a square vectorscope on the right. CellSizeOf turns such a layout into the sizes a grid cell
 * decodes and measures. For a grid, every column count from one to the number of boards is tried;
 * the count whose pane holds the largest 16:9 picture wins, and GridPaneSize sizes a pane with it.
 */
#include "monitor/pane_layout.h"

#include <algorithm>
#include <cmath>

namespace orvik::cli {
namespace {

// The picture's part of a pane that shows the scopes; the scopes take the rest.
constexpr double kPictureShareWithScopes = 0.6;
constexpr int kScopeMargin = 6;
constexpr double kUsualAspect = 16.0 / 9.0;

// Fills the width first and falls back to the height if that is too tall: 1280x620 at 16:9 wants
// 720 lines, so it becomes 1102x620 at x offset 89. An empty area or non-positive aspect is
// returned unchanged.
PaneRect FitAspect(const PaneRect& area, double aspect) {
  if (area.width <= 0 || area.height <= 0 || aspect <= 0) return area;
  int width = area.width;
  int height = static_cast<int>(std::lround(width / aspect));
  if (height > area.height) {
    height = area.height;
    width = static_cast<int>(std::lround(height * aspect));
  }
  return {area.x + (area.width - width) / 2, area.y + (area.height - height) / 2, width, height};
}

}  // namespace

PaneLayout LayOutPane(int width, int height, int overlayHeight, bool scopes, double displayAspect) {
  PaneLayout layout;
  const PaneRect body{0, overlayHeight, width, std::max(0, height - overlayHeight)};
  PaneRect pictureArea = body;
  if (scopes) {
    // Truncated, so the scopes get any odd pixel.
    pictureArea.height = static_cast<int>(body.height * kPictureShareWithScopes);
  }
  layout.picture = FitAspect(pictureArea, displayAspect > 0 ? displayAspect : kUsualAspect);
  if (!scopes) return layout;
  const PaneRect area{body.x + kScopeMargin, pictureArea.y + pictureArea.height + kScopeMargin,
                      body.width - 2 * kScopeMargin,
                      body.height - pictureArea.height - 2 * kScopeMargin};
  // The smaller of the area's height and a third of its width, never negative.
  const int side = std::max(0, std::min(area.height, area.width / 3));
  layout.vectorscope = {area.x + area.width - side, area.y, side, side};
  layout.waveform = {area.x, area.y, std::max(0, area.width - side - kScopeMargin),
                     std::max(0, area.height)};
  return layout;
}

CellSize CellSizeOf(const PaneLayout& layout) {
  const auto pixels = [](int n) { return static_cast<std::uint32_t>(std::max(0, n)); };
  return {pixels(layout.picture.width), pixels(layout.picture.height),
          pixels(layout.waveform.width), pixels(layout.waveform.height),
          pixels(layout.vectorscope.width)};
}

namespace {

PaneRect PaneOfGrid(int boards, int columns, int width, int height) {
  // Rounds up: 5 boards in 2 columns take 3 rows.
  const int rows = (boards + columns - 1) / columns;
  return {0, 0, (width - (columns - 1) * kGridSpacing) / columns,
          (height - (rows - 1) * kGridSpacing) / rows};
}

}  // namespace

int GridColumns(int boards, int width, int height, int overlayHeight, bool scopes) {
  if (boards <= 1) return 1;
  int best = 1;
  // Starts below any real area, so one column wins even when every picture is empty.
  long bestArea = -1;
  for (int columns = 1; columns <= boards; ++columns) {
    const PaneRect pane = PaneOfGrid(boards, columns, width, height);
    const PaneRect picture =
        LayOutPane(pane.width, pane.height, overlayHeight, scopes, kUsualAspect).picture;
    const long area = long{picture.width} * picture.height;
    if (area > bestArea) {
      bestArea = area;
      best = columns;
    }
  }
  return best;
}

PaneRect GridPaneSize(int boards, int width, int height, int overlayHeight, bool scopes) {
  // Zero boards would give zero rows and a division by zero.
  return PaneOfGrid(std::max(1, boards), GridColumns(boards, width, height, overlayHeight, scopes),
                    width, height);
}

}  // namespace orvik::cli
