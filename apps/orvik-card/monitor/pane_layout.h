// Where a monitor pane puts the picture and the scopes, and how the window's grid shares itself
// out among the boards. Plain arithmetic in window pixels, so that the cells' scopes can be made
// (and tested) at exactly the size they are drawn.
#pragma once

#include <cstdint>

#include "monitor/grid_cell.h"

namespace orvik::cli {

struct PaneRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct PaneLayout {
  PaneRect picture;  // the picture at its display aspect, centred in its part of the pane
  PaneRect waveform;
  PaneRect vectorscope;
};

// A pane of `width` x `height` whose top `overlayHeight` pixels carry the overlay lines.
PaneLayout LayOutPane(int width, int height, int overlayHeight, bool scopes, double displayAspect);

// What a grid cell decodes and measures for that layout.
CellSize CellSizeOf(const PaneLayout& layout);

// Columns of the grid for `boards` panes in a window of `width` x `height`: the count that shows
// the largest pictures (with the scopes, a pane wants height more than width).
int GridColumns(int boards, int width, int height, int overlayHeight, bool scopes);

// The size of one pane of such a grid, with `spacing` pixels between panes.
inline constexpr int kGridSpacing = 2;
PaneRect GridPaneSize(int boards, int width, int height, int overlayHeight, bool scopes);

}  // namespace orvik::cli
