// What one cell of the monitor's grid shows of a frame, made at the cell's own size: the picture
// from every n-th pixel of every n-th line, straight from the frame as the card stores it, and the
// scopes of those same lines with their traces one cell a window pixel, so that nothing is lost
// when the trace is drawn (a trace made at full size and shrunk into a cell drops thin lines).
// Plain C++: the window draws these, the tests and the benchmark read them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "card/raster_geometry.h"
#include "monitor/scopes.h"
#include "monitor_picture.h"

namespace orvik::cli {

// Window pixels of what a cell draws.
struct CellSize {
  std::uint32_t pictureWidth = 0;
  std::uint32_t pictureHeight = 0;
  std::uint32_t waveformWidth = 0;
  std::uint32_t waveformHeight = 0;
  std::uint32_t vectorscopeSide = 0;
  friend bool operator==(const CellSize&, const CellSize&) = default;
};

// The vectorscope's cells come from cells of four code values a side: a cell's side shows at most
// that many.
inline constexpr std::uint32_t kLargestCellVectorscope = kScopeCells;

// The luma waveform one trace pixel a cell: column c takes the picture columns
// c x pixels / columns up to the next column's; row r the code values from r x 1024 / rows up to
// the next row's, row 0 at the bottom.
struct CellWaveform {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::uint32_t lines = 0;  // picture lines measured
  std::vector<std::uint16_t> lowest;
  std::vector<std::uint16_t> highest;
  std::vector<std::uint32_t> samples;  // measured a column: its picture columns x lines
  std::vector<std::uint32_t> density;  // [row x columns + column]
  std::uint32_t RowOfCode(std::uint32_t code) const { return code * rows / kCodeValues; }
};

// Cb/Cr samples in cell (cb x side / 1024, cr x side / 1024): cells[cr cell x side + cb cell].
struct CellVectorscope {
  std::uint32_t side = 0;
  std::vector<std::uint32_t> cells;
  std::uint64_t samples = 0;
};

struct CellScopes {
  YCbCrMatrix matrix = YCbCrMatrix::Bt709;
  CellWaveform waveform;
  CellVectorscope vectorscope;
};

// The raster lines a cell of `size` shows (and measures), top row first: one per picture row, the
// line nearest the row's centre. A frame the card reads `bottomUp` stores its last shown line
// first. Empty when the shape has no picture.
std::vector<std::uint32_t> CellSampledLines(const RasterShape& shape, const CellSize& size,
                                            bool bottomUp = false);

// The cell's picture (at most its picture size, never more than the frame's) and, `withScopes`,
// its scopes, in one pass over the sampled lines; storage is reused from call to call. False, with
// the scopes emptied and the picture unchanged, when the frame holds no monitor picture (the same
// frames DecodeMonitorPicture refuses) or the size has no picture.
bool DecodeCell(std::span<const std::byte> frame, std::uint32_t standard,
                std::uint32_t frameBufferFormat, const RasterShape& shape, const CellSize& size,
                bool withScopes, MonitorPicture& picture, CellScopes& scopes,
                bool bottomUp = false);

// The vectorscope cells holding at least `minShare` of the samples, as code-value points at the
// cells' centres.
std::vector<VectorscopeSpot> CellVectorscopeSpots(const CellVectorscope& scope, double minShare);

// A trace as the window draws it, one 0xFFRRGGBB word a pixel, top row first.
struct TraceImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;
};
void DrawCellWaveform(const CellWaveform& waveform, TraceImage& image);
void DrawCellVectorscope(const CellVectorscope& scope, TraceImage& image);

// Brightness (0-255) of a trace pixel holding `share` of what it could hold; 0 for nothing, and
// anything at all shows.
int TraceLevel(double share);

}  // namespace orvik::cli
