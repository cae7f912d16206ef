// The scopes of a broadcast monitor, computed from a frame as the card stores it: a luma waveform
// per picture column and a Cb/Cr vectorscope, both on the 10-bit code values the output carries
// (before any conversion to R, G, B), with the colour-bar targets the vectorscope is read against.
// Plain C++: the window draws these, the tests read them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "card/raster_geometry.h"
#include "monitor_picture.h"

namespace orvik::cli {

inline constexpr std::uint32_t kCodeValues = 1024;
// Studio levels of 10-bit video.
inline constexpr std::uint32_t kBlackCode = 64;
inline constexpr std::uint32_t kWhiteCode = 940;
inline constexpr std::uint32_t kNeutralChromaCode = 512;
// The scopes' traces hold four code values a cell: 256 levels a column, 256 x 256 Cb/Cr cells.
inline constexpr std::uint32_t kCodesPerCell = 4;
inline constexpr std::uint32_t kScopeCells = kCodeValues / kCodesPerCell;

// Luma of one picture column over every picture line.
struct WaveformColumn {
  std::uint16_t lowest = 0;
  std::uint16_t highest = 0;
  std::uint32_t sum = 0;  // of the column's Y code values, for the mean
};

struct Waveform {
  std::uint32_t columns = 0;
  std::uint32_t lines = 0;
  std::vector<WaveformColumn> column;
  // How many samples of column x fall in level cell c: density[c * columns + x]. Cell by cell, so
  // that neighbouring columns of like level count into the same stretch of memory.
  std::vector<std::uint16_t> density;
  double Mean(std::uint32_t x) const {
    return lines == 0 ? 0.0 : static_cast<double>(column[x].sum) / lines;
  }
};

struct Vectorscope {
  // Cb/Cr samples in cell (cb / 4, cr / 4): cells[cr cell * kScopeCells + cb cell]. 4:2:2
  // frames give one sample a pixel pair, R, G, B frames one a pixel.
  std::vector<std::uint32_t> cells;
  std::uint64_t samples = 0;
};

struct Scopes {
  YCbCrMatrix matrix = YCbCrMatrix::Bt709;
  Waveform waveform;
  Vectorscope vectorscope;
};

// Reusable storage: computing into the same Scopes again allocates nothing. False, with the scopes
// emptied, when the frame holds no monitor picture (see DecodeMonitorPicture: same formats, same
// picture lines). R, G, B frames (formats 2 and 4, full range) are turned into code values with
// the matrix of the standard.
bool ComputeScopes(std::span<const std::byte> frame, std::uint32_t standard,
                   std::uint32_t frameBufferFormat, const RasterShape& shape, Scopes& scopes);
// DecodeMonitorPictureInto and ComputeScopes of one frame, each 4:2:2 line read once for both: what
// a monitor with scopes does every frame. The same picture and scopes; false, with the picture
// unchanged and the scopes emptied, when the frame holds no picture.
bool DecodePictureWithScopes(std::span<const std::byte> frame, std::uint32_t standard,
                             std::uint32_t frameBufferFormat, const RasterShape& shape,
                             MonitorPicture& picture, Scopes& scopes);

// The code values the scopes read from one picture line of `pixels` pixels: the Y code of each
// pixel to `luma`, and the vectorscope cell, (cr / 4) x 256 + cb / 4, of each chroma sample to
// `chromaCells` (one a pair in 4:2:2 formats, one a pixel in R, G, B ones, which `matrix` turns
// into code values as ComputeScopes does). Answers how many chroma samples it wrote. The grid's
// cells measure the lines they sample with it.
std::uint32_t LineScopeCodes(std::span<const std::byte> line, std::uint32_t frameBufferFormat,
                             std::uint32_t pixels, YCbCrMatrix matrix, std::uint16_t* luma,
                             std::uint16_t* chromaCells);

// ---- colour-bar targets ----
struct CodePoint {
  double cb = 0;
  double cr = 0;
};

struct BarTarget {
  std::string_view name;
  std::string_view label;  // as a vectorscope graticule marks it: "Yl", "Cy", "G", "Mg", "R", "B"
  CodePoint point;
};

// Where the six colours of bars at `level` (1.0 for 100% bars, 0.75 for 75%) sit, from the
// matrix's luma weights: yellow, cyan, green, magenta, red, blue.
std::array<BarTarget, 6> ColourBarTargets(YCbCrMatrix matrix, double level);
// The Y code value of a bar colour (R, G, B each 0 or 1) at `level`.
double BarLumaCode(YCbCrMatrix matrix, double level, int red, int green, int blue);

// Half the side of a target's box, in code values, on both axes.
inline constexpr double kTargetBoxHalfSide = 16.0;
bool InTargetBox(const BarTarget& target, CodePoint point);

// The vectorscope cells that hold at least `minShare` of all samples, as code-value points at
// the cells' centres, with their share.
struct VectorscopeSpot {
  CodePoint point;
  double share = 0;
};
std::vector<VectorscopeSpot> VectorscopeSpots(const Vectorscope& scope, double minShare);

}  // namespace orvik::cli
