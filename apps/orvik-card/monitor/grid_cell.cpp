/*
 * Builds a grid cell's reduced picture and scopes from a frame. CellSampledLines picks evenly
 * spread stored lines, which BoardMonitor::ReadPicture also uses to read just those lines, and
 * Spread picks evenly spread columns. DecodeCell decodes only those lines and columns into RGB.
 * With scopes, StartScopes sizes the cell waveform and vectorscope and builds lookup tables in the
 * calling thread's LineCodes, then MeasureLine adds every pixel of each sampled line.
 * CellVectorscopeSpots, DrawCellWaveform and DrawCellVectorscope turn the accumulated counts into
 * spots and images lit by TraceLevel and TraceColour.
 */
#include "monitor/grid_cell.h"

#include <algorithm>
#include <cmath>

#include "cardmodel/frame_buffer_formats.h"

namespace orvik::cli {
namespace {

// A line's codes as the scopes read them, kept per thread: every board of the grid has a thread
// of its own, and measuring allocates nothing from frame to frame.
struct LineCodes {
  // One luma code per pixel of the line, written by LineScopeCodes and sized to pixelsPerLine
  // before measuring.
  std::vector<std::uint16_t> luma;
  // One entry per chroma sample. Divided by kScopeCells, the entry gives the vectorscope row (Cr),
  // and the remainder gives the column (Cb).
  std::vector<std::uint16_t> chromaCells;
  // The source pixel of each picture column of the cell, from Spread.
  std::vector<std::uint32_t> pictureColumns;
  std::vector<std::uint32_t> waveformColumnOf;  // of each picture column
  std::vector<std::uint16_t> rowOfCode;         // of each code value
  std::vector<std::uint16_t> cellOfQuarter;     // vectorscope cell of each four-code cell
};

LineCodes& LineCodesStorage() {
  // One instance per thread, created on the thread's first call.
  thread_local LineCodes codes;
  return codes;
}

bool FrameHoldsPicture(std::span<const std::byte> frame, std::uint32_t format,
                       const RasterShape& shape) {
  // Rejects formats the monitor cannot decode, rasters with no picture lines or pixels, lines too
  // short for the pixels' bytes, and frames shorter than shape.lines whole lines. The code after
  // it slices lines from the frame without checking the size again.
  const std::size_t lineBytes = std::size_t{shape.wordsPerLine} * 4;
  return IsMonitorFrameBufferFormat(format) && PictureLinesOf(shape).count != 0 &&
         shape.pixelsPerLine != 0 && lineBytes != 0 &&
         UsedLineBytes(format, shape.pixelsPerLine) <= lineBytes &&
         frame.size() / lineBytes >= shape.lines;
}

void ClearScopes(CellScopes& scopes) {
  // Only the waveform and vectorscope are emptied; the matrix keeps its last value.
  scopes.waveform = CellWaveform{};
  scopes.vectorscope = CellVectorscope{};
}

// Index i of `count` spread evenly over `range`: the one nearest the centre of its share.
std::uint32_t Spread(std::uint32_t i, std::uint32_t count, std::uint32_t range) {
  // Computed in 64 bits so (2i + 1) * range cannot overflow; the result is below range for i <
  // count. Four of 100 gives 12, 37, 62, 87.
  return static_cast<std::uint32_t>((2 * std::uint64_t{i} + 1) * range /
                                    (2 * std::uint64_t{count}));
}

void StartScopes(const RasterShape& shape, std::uint32_t standard, const CellSize& size,
                 std::uint32_t lines, CellScopes& scopes, LineCodes& codes) {
  const std::uint32_t pixels = shape.pixelsPerLine;
  scopes.matrix = MatrixOfStandard(standard);
  CellWaveform& waveform = scopes.waveform;
  // pixels is not zero here, since FrameHoldsPicture checked it, so both clamp ranges are valid. A
  // cell asking for more columns than pixels gets one column a pixel.
  waveform.columns = std::clamp<std::uint32_t>(size.waveformWidth, 1, pixels);
  waveform.rows = std::clamp<std::uint32_t>(size.waveformHeight, 1, kCodeValues);
  waveform.lines = lines;
  // Lowest starts at the top code and highest at 0, so the first sample sets both.
  waveform.lowest.assign(waveform.columns, kCodeValues - 1);
  waveform.highest.assign(waveform.columns, 0);
  waveform.samples.assign(waveform.columns, 0);
  waveform.density.assign(std::size_t{waveform.columns} * waveform.rows, 0);
  codes.waveformColumnOf.resize(pixels);
  for (std::uint32_t x = 0; x < pixels; ++x) {
    // Pixel x goes to column x * columns / pixels: 1920 pixels over 480 columns put four pixels in
    // each.
    const auto column = static_cast<std::uint32_t>(std::uint64_t{x} * waveform.columns / pixels);
    codes.waveformColumnOf[x] = column;
    // Every sampled line adds every pixel, so a column's sample total is known now: four pixels
    // and 270 lines give 1080.
    waveform.samples[column] += lines;
  }
  codes.rowOfCode.resize(kCodeValues);
  for (std::uint32_t code = 0; code < kCodeValues; ++code) {
    // Precomputes the display row of every code, so MeasureLine needs one lookup a pixel.
    codes.rowOfCode[code] = static_cast<std::uint16_t>(waveform.RowOfCode(code));
  }

  CellVectorscope& scope = scopes.vectorscope;
  scope.side = std::clamp<std::uint32_t>(size.vectorscopeSide, 1, kLargestCellVectorscope);
  scope.cells.assign(std::size_t{scope.side} * scope.side, 0);
  scope.samples = 0;
  codes.cellOfQuarter.resize(kScopeCells);
  // Each of the kScopeCells steps maps to quarter * side / kScopeCells, which stays below side.
  for (std::uint32_t quarter = 0; quarter < kScopeCells; ++quarter) {
    codes.cellOfQuarter[quarter] = static_cast<std::uint16_t>(quarter * scope.side / kScopeCells);
  }
}

void MeasureLine(std::span<const std::byte> line, std::uint32_t format, std::uint32_t pixels,
                 CellScopes& scopes, LineCodes& codes) {
  // LineScopeCodes fills luma for every pixel and chromaCells for each chroma sample, returning
  // how many chroma samples it wrote.
  const std::uint32_t chromaSamples = LineScopeCodes(line, format, pixels, scopes.matrix,
                                                     codes.luma.data(), codes.chromaCells.data());
  CellWaveform& waveform = scopes.waveform;
  const std::uint16_t* const luma = codes.luma.data();
  const std::uint32_t* const columnOf = codes.waveformColumnOf.data();
  const std::uint16_t* const rowOf = codes.rowOfCode.data();
  std::uint32_t* const density = waveform.density.data();
  std::uint16_t* const lowest = waveform.lowest.data();
  std::uint16_t* const highest = waveform.highest.data();
  const std::size_t columns = waveform.columns;
  for (std::uint32_t x = 0; x < pixels; ++x) {
    const std::uint16_t code = luma[x];
    const std::uint32_t column = columnOf[x];
    // Density is row-major: one row per display row and one entry per waveform column.
    ++density[rowOf[code] * columns + column];
    lowest[column] = std::min(lowest[column], code);
    highest[column] = std::max(highest[column], code);
  }
  CellVectorscope& scope = scopes.vectorscope;
  const std::uint16_t* const cellOf = codes.cellOfQuarter.data();
  for (std::uint32_t i = 0; i < chromaSamples; ++i) {
    const std::uint16_t quarterCell = codes.chromaCells[i];
    // The quotient picks the vectorscope row and the remainder the column, each scaled from
    // kScopeCells steps to side.
    ++scope.cells[std::size_t{cellOf[quarterCell / kScopeCells]} * scope.side +
                  cellOf[quarterCell % kScopeCells]];
  }
  scope.samples += chromaSamples;
}

// Alpha sits in the top byte, so an image reset to this value alone is opaque black.
constexpr std::uint32_t kOpaque = 0xFF000000u;

std::uint32_t TraceColour(int level) {
  const auto l = static_cast<std::uint32_t>(level);
  // Green carries the level and red and blue three fifths of it: level 255 gives 0xFF99FF99.
  // DrawCellVectorscope reads the level back from the green byte.
  return kOpaque | (l * 3 / 5) << 16 | l << 8 | (l * 3 / 5);
}

void ResetImage(TraceImage& image, std::uint32_t width, std::uint32_t height) {
  image.width = width;
  image.height = height;
  image.pixels.assign(std::size_t{width} * height, kOpaque);
}

}  // namespace

int TraceLevel(double share) {
  // Zero and negative shares stay dark, and any positive share lights at least 48. The square root
  // lifts faint ones: 0.25 gives 48 + 207 * 0.5 = 151, and any share from 1 up gives 255.
  if (share <= 0) return 0;
  return static_cast<int>(48 + 207 * std::min(1.0, std::sqrt(share)));
}

std::vector<std::uint32_t> CellSampledLines(const RasterShape& shape, const CellSize& size,
                                            bool bottomUp) {
  const PictureLines lines = PictureLinesOf(shape);
  // At most one row per picture line, taken from the picture area only.
  const std::uint32_t rows = std::min(size.pictureHeight, lines.count);
  std::vector<std::uint32_t> sampled(rows);
  for (std::uint32_t row = 0; row < rows; ++row) {
    // Rows are spread evenly over the picture lines: 4 rows of 1080 lines give 135, 405, 675 and
    // 945 past lines.first.
    const std::uint32_t shown = lines.first + Spread(row, rows, lines.count);
    sampled[row] = bottomUp ? shape.lines - 1 - shown : shown;
  }
  return sampled;
}

bool DecodeCell(std::span<const std::byte> frame, std::uint32_t standard,
                std::uint32_t frameBufferFormat, const RasterShape& shape, const CellSize& size,
                bool withScopes, MonitorPicture& picture, CellScopes& scopes, bool bottomUp) {
  // A frame that fails the checks, or an empty cell, leaves the picture as it was and clears the
  // scopes.
  if (!FrameHoldsPicture(frame, frameBufferFormat, shape) || size.pictureWidth == 0 ||
      size.pictureHeight == 0) {
    ClearScopes(scopes);
    return false;
  }
  LineCodes& codes = LineCodesStorage();
  const std::vector<std::uint32_t> lines = CellSampledLines(shape, size, bottomUp);
  const std::uint32_t pixels = shape.pixelsPerLine;
  // At most one cell column per source pixel.
  const std::uint32_t width = std::min(size.pictureWidth, pixels);
  codes.pictureColumns.resize(width);
  for (std::uint32_t x = 0; x < width; ++x) codes.pictureColumns[x] = Spread(x, width, pixels);
  if (withScopes) {
    // Sized to the full line because LineScopeCodes writes one code per pixel, not per cell
    // column.
    codes.luma.resize(pixels);
    codes.chromaCells.resize(pixels);
    StartScopes(shape, standard, size, static_cast<std::uint32_t>(lines.size()), scopes, codes);
  } else {
    ClearScopes(scopes);
  }

  picture.width = width;
  picture.height = static_cast<std::uint32_t>(lines.size());
  // Three bytes a pixel, with rows packed without padding.
  const std::size_t rowBytes = std::size_t{width} * 3;
  picture.rgb.resize(rowBytes * picture.height);
  const std::size_t lineBytes = std::size_t{shape.wordsPerLine} * 4;
  for (std::size_t row = 0; row < lines.size(); ++row) {
    // Line numbers are already stored positions, so no flip is needed here.
    const std::span<const std::byte> line = frame.subspan(lines[row] * lineBytes, lineBytes);
    DecodeLinePixelsAt(line, standard, frameBufferFormat, codes.pictureColumns,
                       picture.rgb.data() + row * rowBytes);
    // The scopes measure every pixel of the sampled line, not only the picture's columns.
    if (withScopes) MeasureLine(line, frameBufferFormat, pixels, scopes, codes);
  }
  return true;
}

std::vector<VectorscopeSpot> CellVectorscopeSpots(const CellVectorscope& scope, double minShare) {
  std::vector<VectorscopeSpot> spots;
  // Empty when nothing was measured or the scope has no size.
  if (scope.samples == 0 || scope.side == 0) return spots;
  // Codes per vectorscope cell. Each spot sits at its cell's centre, so with 16 codes a cell, cell
  // 0 centres on 8.
  const double codesPerCell = static_cast<double>(kCodeValues) / scope.side;
  for (std::size_t i = 0; i < scope.cells.size(); ++i) {
    const double share = static_cast<double>(scope.cells[i]) / static_cast<double>(scope.samples);
    // Cells below minShare are dropped; the share is of all chroma samples measured.
    if (scope.cells[i] == 0 || share < minShare) continue;
    const double cb = (static_cast<double>(i % scope.side) + 0.5) * codesPerCell;
    const double cr = (static_cast<double>(i / scope.side) + 0.5) * codesPerCell;
    spots.push_back({{cb, cr}, share});
  }
  return spots;
}

void DrawCellWaveform(const CellWaveform& waveform, TraceImage& image) {
  ResetImage(image, waveform.columns, waveform.rows);
  for (std::uint32_t column = 0; column < waveform.columns; ++column) {
    // A column with no samples stays black and is never divided by.
    if (waveform.samples[column] == 0) continue;
    // Brightness is relative to the column's own sample total, so a column holding more pixels is
    // not brighter for that alone.
    const double full = waveform.samples[column];
    for (std::uint32_t row = 0; row < waveform.rows; ++row) {
      const std::uint32_t count = waveform.density[std::size_t{row} * waveform.columns + column];
      if (count == 0) continue;
      // Count row 0 is the lowest code row, so it is drawn at the bottom of the image.
      image.pixels[std::size_t{waveform.rows - 1 - row} * image.width + column] =
          TraceColour(TraceLevel(count / full));
    }
  }
}

void DrawCellVectorscope(const CellVectorscope& scope, TraceImage& image) {
  const auto side = static_cast<int>(scope.side);
  ResetImage(image, scope.side, scope.side);
  if (scope.samples == 0) return;
  // A cell holding a fiftieth of the picture already shows at full brightness.
  constexpr double kFullShare = 0.02;
  for (std::size_t i = 0; i < scope.cells.size(); ++i) {
    if (scope.cells[i] == 0) continue;
    const double share = static_cast<double>(scope.cells[i]) / static_cast<double>(scope.samples);
    // A share of 0.02 or more gives 255; 0.005 gives a ratio of 0.25 and level 151.
    const int level = TraceLevel(share / kFullShare);
    // Each cell lights its neighbours too, so a single colour shows as a dot, not a speck.
    const int x = static_cast<int>(i % scope.side);
    // Image rows run down while vectorscope rows run up, so the row is flipped.
    const int y = side - 1 - static_cast<int>(i / scope.side);
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (x + dx < 0 || x + dx >= side || y + dy < 0 || y + dy >= side) continue;
        std::uint32_t& pixel = image.pixels[static_cast<std::size_t>(y + dy) * scope.side +
                                            static_cast<std::size_t>(x + dx)];
        // Overlapping dots keep the brightest level: the green byte holds the level TraceColour
        // wrote, and the background's green is 0.
        if (static_cast<int>((pixel >> 8) & 0xFF) >= level) continue;
        pixel = TraceColour(level);
      }
    }
  }
}

}  // namespace orvik::cli
