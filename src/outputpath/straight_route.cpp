/*
 * Builds the connector's 4:2:2 Y, Cb and Cr planes straight from the stored frame, one active line
 * at a time. StraightFourTwoTwo checks the layout and sizes the planes. Each active line is then
 * handled one of three ways: stored YCbCr (formats 0 and 1) is unpacked, BGRA goes to the shared
 * row kernels, and any other readable format is split into 10-bit R, G, B and converted. That
 * conversion runs FixedOf's integer matrix over whole rows through ConvertRow, which takes an AVX2
 * build of the same body when the processor has it. Scratch rows are allocated once per call and
 * reused for every line.
 */
#include "straight_route.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "bgra_row_kernels.h"

namespace orvik::outputpath {
namespace {

// Format codes handled by name below; any other readable format takes the RGB branch.
constexpr std::uint32_t kFbf10BitYCbCr = 0;
constexpr std::uint32_t kFbf8BitYCbCr = 1;
constexpr std::uint32_t kFbf8BitBgra = 2;
// One 10-bit field of a packed 32-bit word.
constexpr std::uint32_t kField = 0x3FF;

// R'G'B' to Y'CbCr by the colour-matrix table's fixed-point code matrix (the B, G, R, A kernels'
// own): a sum within its row's margin of a rounding step is worked out with the exact formula
// (ConvertToYCbCr's), so every code is that formula's.
constexpr int kBits = kBgraRowFractionBits;
// The fractional bits of a fixed-point sum; the bits above them are the code.
constexpr std::int32_t kMask = (1 << kBits) - 1;

// One output component: gains for R, G, B, the offset added to their sum, and the distance from a
// step inside which the fixed-point sum is not trusted.
struct FixedRow {
  std::array<std::int32_t, 3> gain{};
  std::int32_t offset = 0;
  std::int32_t margin = 0;
};

struct FixedMatrix {
  std::array<FixedRow, 3> rows;
  ColourSpace space;
};

// Copies the shared table for the space's matrix and range, keeping the space itself for the exact
// fallback.
FixedMatrix FixedOf(const ColourSpace& space) {
  const BgraRowMatrix& table = BgraRowMatrixOf(space.matrix, space.range);
  FixedMatrix m;
  m.space = space;
  for (std::size_t k = 0; k < 3; ++k) {
    m.rows[k] = {
        {table.gain[k][0], table.gain[k][1], table.gain[k][2]}, table.offset[k], table.margin[k]};
  }
  return m;
}

// One component of `count` pixels from their R, G, B codes: the fixed-point sums in a loop the
// compiler vectorises, then the codes, and the exact formula only where a sum lies at a step.
[[gnu::always_inline]] inline void ConvertRowBody(const FixedMatrix& m, std::size_t k,
                                                  const std::int32_t* r, const std::int32_t* g,
                                                  const std::int32_t* b, std::size_t count,
                                                  std::int32_t* sums, std::uint16_t* codes) {
  const FixedRow& row = m.rows[k];
  const std::int32_t offset = row.offset;
  const std::int32_t gr = row.gain[0], gg = row.gain[1], gb = row.gain[2];
  const std::int32_t margin = row.margin;
  // Plain loops, each of which the compiler vectorises on its own.
  for (std::size_t i = 0; i < count; ++i) sums[i] = offset + gr * r[i] + gg * g[i] + gb * b[i];
  // A sum within the margin of a step: its fraction, moved up by the margin, is below twice it.
  std::int32_t near = 0;
  // The test is collected with |= rather than a branch, and the second pass runs only when some
  // sample hit it. With a margin of 3, fractions 0 to 2 and the three just below the next step go
  // to the exact formula.
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t code = sums[i] >> kBits;
    // The fixed-point code is held to 4..1019 before any exact replacement.
    codes[i] = static_cast<std::uint16_t>(std::min(std::max(code, 4), 1019));
    near |= static_cast<std::int32_t>(((sums[i] + margin) & kMask) < 2 * margin);
  }
  if (near == 0) return;
  for (std::size_t i = 0; i < count; ++i) {
    if (((sums[i] + margin) & kMask) < 2 * margin)
      codes[i] = ExactYCbCrComponentOfRgb(k, r[i], g[i], b[i], m.space);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same loops with 256-bit integer multiplies, for processors that have them (vectorised here
// whatever the build's optimisation level).
[[gnu::target("avx2"), gnu::optimize("tree-vectorize")]] void ConvertRowAvx2(
    const FixedMatrix& m, std::size_t k, const std::int32_t* r, const std::int32_t* g,
    const std::int32_t* b, std::size_t count, std::int32_t* sums, std::uint16_t* codes) {
  ConvertRowBody(m, k, r, g, b, count, sums, codes);
}
#endif

void ConvertRow(const FixedMatrix& m, std::size_t k, const std::int32_t* r, const std::int32_t* g,
                const std::int32_t* b, std::size_t count, std::int32_t* sums,
                std::uint16_t* codes) {
#if defined(__x86_64__) && defined(__GNUC__)
  // Probed once, on the first call; every later call reuses the answer.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    ConvertRowAvx2(m, k, r, g, b, count, sums, codes);
    return;
  }
#endif
  ConvertRowBody(m, k, r, g, b, count, sums, codes);
}

// A row's R, G, B codes from format 4's words, and the even pixels' again for the co-sited
// chroma.
struct RgbRow {
  std::int32_t* red;
  std::int32_t* green;
  std::int32_t* blue;
  std::int32_t* evenRed;
  std::int32_t* evenGreen;
  std::int32_t* evenBlue;
};

[[gnu::always_inline]] inline void UnpackRgbRowBody(const std::byte* line, std::uint32_t width,
                                                    const RgbRow& row) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint32_t word = LittleEndianWordAt(line + std::size_t{x} * 4);
    row.red[x] = static_cast<std::int32_t>(word & kField);
    row.green[x] = static_cast<std::int32_t>((word >> 10) & kField);
    row.blue[x] = static_cast<std::int32_t>((word >> 20) & kField);
  }
  // Chroma is co-sited with the even pixels: width 1281 gives 641 pairs, the last taking pixel
  // 1280.
  const std::uint32_t pairs = (width + 1) / 2;
  for (std::uint32_t pair = 0; pair < pairs; ++pair) {
    row.evenRed[pair] = row.red[2 * pair];
    row.evenGreen[pair] = row.green[2 * pair];
    row.evenBlue[pair] = row.blue[2 * pair];
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2"), gnu::optimize("tree-vectorize")]] void UnpackRgbRowAvx2(
    const std::byte* line, std::uint32_t width, const RgbRow& row) {
  UnpackRgbRowBody(line, width, row);
}
#endif

void UnpackRgbRow(const std::byte* line, std::uint32_t width, const RgbRow& row) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    UnpackRgbRowAvx2(line, width, row);
    return;
  }
#endif
  UnpackRgbRowBody(line, width, row);
}

}  // namespace

bool StraightFourTwoTwo(std::span<const std::byte> frame, const FrameStoreLayout& layout,
                        const ColourSpace& space,
                        std::array<std::vector<std::uint16_t>, 3>& planes) {
  const RasterShape& shape = layout.shape;
  const std::uint32_t format = layout.frameBufferFormat;
  const std::size_t lineBytes = std::size_t{shape.wordsPerLine} * 4;
  const std::uint32_t width = shape.pixelsPerLine;
  // Bytes of a stored line the active pixels occupy. Format 0 packs six pixels in 16 bytes, so
  // width 1280 needs 214 groups, 3424 bytes. Format 1 packs two pixels in 4 bytes, and every other
  // format takes 4 a pixel.
  const std::size_t used = format == kFbf10BitYCbCr  ? (std::size_t{width} + 5) / 6 * 16
                           : format == kFbf8BitYCbCr ? (std::size_t{width} + 1) / 2 * 4
                                                     : std::size_t{width} * 4;
  // Checked before any plane is resized, so a refusal leaves the planes as they were. The width
  // and used tests come first, so lineBytes is at least 4 by the time it divides.
  if (!IsReadableFrameBufferFormat(format) || shape.lines <= shape.firstActiveLine || width == 0 ||
      used > lineBytes || frame.size() / lineBytes < shape.lines) {
    return false;
  }
  const std::uint32_t height = shape.lines - shape.firstActiveLine;
  const std::uint32_t chromaWidth = (width + 1) / 2;
  planes[0].resize(std::size_t{width} * height);
  planes[1].resize(std::size_t{chromaWidth} * height);
  planes[2].resize(std::size_t{chromaWidth} * height);
  const FixedMatrix m = FixedOf(space);
  const BgraRowKernels& bgra = ActiveBgraRowKernels();
  const BgraRowMatrix& bgraMatrix = BgraRowMatrixOf(space.matrix, space.range);
  std::vector<std::int32_t> red(width), green(width), blue(width), sums(width);
  std::vector<std::int32_t> evenRed(chromaWidth), evenGreen(chromaWidth), evenBlue(chromaWidth);
  // Every pair's four values plus 3 spare. Format 0 writes three fields a word, so for width 1280
  // (count 2560) the last word starts at 2559 and writes up to index 2561.
  std::vector<std::uint16_t> components((std::size_t{width} + 1) / 2 * 4 + 3);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint32_t rasterLine = shape.firstActiveLine + row;
    // Bottom-up layouts store the last raster line first.
    const std::uint32_t storedLine = layout.bottomUp ? shape.lines - 1 - rasterLine : rasterLine;
    const std::byte* line = frame.data() + storedLine * lineBytes;
    std::uint16_t* y = planes[0].data() + std::size_t{row} * width;
    std::uint16_t* cb = planes[1].data() + std::size_t{row} * chromaWidth;
    std::uint16_t* cr = planes[2].data() + std::size_t{row} * chromaWidth;
    switch (format) {
      case kFbf10BitYCbCr:
      case kFbf8BitYCbCr: {
        const std::size_t count = (std::size_t{width} + 1) / 2 * 4;
        if (format == kFbf10BitYCbCr) {
          // Three 10-bit values a word, low bits first, in the stored Cb, Y, Cr, Y order the pair
          // loop below expects.
          for (std::size_t i = 0, offset = 0; i < count; i += 3, offset += 4) {
            const std::uint32_t word = LittleEndianWordAt(line + offset);
            components[i] = static_cast<std::uint16_t>(word & kField);
            components[i + 1] = static_cast<std::uint16_t>((word >> 10) & kField);
            components[i + 2] = static_cast<std::uint16_t>((word >> 20) & kField);
          }
        } else {
          // 8-bit values move up two bits onto the 10-bit scale: 128 becomes 512.
          for (std::size_t i = 0; i < count; ++i)
            components[i] =
                static_cast<std::uint16_t>(std::to_integer<std::uint16_t>(line[i]) << 2);
        }
        // For an odd width the last pair has no second pixel, so its fourth value is dropped.
        for (std::uint32_t pair = 0; pair < chromaWidth; ++pair) {
          const std::uint16_t* at = components.data() + std::size_t{pair} * 4;
          cb[pair] = at[0];
          y[2 * pair] = at[1];
          cr[pair] = at[2];
          if (2 * pair + 1 < width) y[2 * pair + 1] = at[3];
        }
        break;
      }
      case kFbf8BitBgra:
        bgra.toYCbCr(std::span(line, std::size_t{width} * 4), bgraMatrix, std::span(y, width),
                     std::span(cb, chromaWidth), std::span(cr, chromaWidth));
        break;
      // Any other readable format is one 32-bit word a pixel with R, G, B in 10-bit fields. Luma
      // is computed from every pixel, chroma only from the even ones.
      default: {
        UnpackRgbRow(line, width,
                     {red.data(), green.data(), blue.data(), evenRed.data(), evenGreen.data(),
                      evenBlue.data()});
        ConvertRow(m, 0, red.data(), green.data(), blue.data(), width, sums.data(), y);
        // sums is shared by the three calls because each one finishes with it before the next
        // begins.
        ConvertRow(m, 1, evenRed.data(), evenGreen.data(), evenBlue.data(), chromaWidth,
                   sums.data(), cb);
        ConvertRow(m, 2, evenRed.data(), evenGreen.data(), evenBlue.data(), chromaWidth,
                   sums.data(), cr);
        break;
      }
    }
  }
  return true;
}

}  // namespace orvik::outputpath
