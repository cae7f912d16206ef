// Row kernels of the commonest colour-space stage: a row of the frame store's 8-bit B, G, R, A
// pixels (frame-buffer format 2) to the 10-bit Y of every pixel and the Cb and Cr of the even
// ones, as a 4:2:2 link carries them.
//
// One plain reference kernel works each code out by the exact formula; faster variants for
// particular processors must give exactly its codes for every input, and the tests hold them to
// that over every 8-bit colour. The set is chosen once, like the frame conversion's:
// ORVIK_CONVERSION "reference" picks the reference kernel, any other set name the fastest kernel
// no faster than the set it names, and nothing (or "auto") the fastest the processor runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cardmodel/colour_matrix.h"

namespace orvik::outputpath {

// The code matrix of a matrix and RGB range in 32-bit fixed point with 20 fractional bits: every
// partial sum of 10-bit codes stays within 2^31. Each row's margin bounds how far its fixed-point
// sum can lie from the exact one (each gain's rounding times the largest code, the offset's, and
// a unit to spare): a sum within it of a rounding step is worked out by the exact formula.
inline constexpr int kBgraRowFractionBits = 20;

struct BgraRowMatrix {
  colour::YCbCrMatrix matrix = colour::YCbCrMatrix::Bt709;
  colour::RgbRange range = colour::RgbRange::Cgr;
  // 8-bit levels to 10-bit codes: n << 2, with the two low bits filled from n's top two on CGR.
  std::int32_t fill = 0;
  std::int32_t gain[3][3] = {};  // [Y, Cb, Cr][R, G, B]
  std::int32_t offset[3] = {};   // with the half that makes the shift round to nearest
  std::int32_t margin[3] = {};
};

constexpr BgraRowMatrix MakeBgraRowMatrix(colour::YCbCrMatrix matrix, colour::RgbRange range) {
  const colour::CodeMatrix code = colour::YCbCrCodesOfRgbCodes(matrix, range);
  constexpr std::int64_t kOne = std::int64_t{1} << kBgraRowFractionBits;
  const auto magnitude = [](colour::Ratio r) { return r.numerator < 0 ? -r : r; };
  BgraRowMatrix m;
  m.matrix = matrix;
  m.range = range;
  m.fill = range == colour::RgbRange::Cgr ? 3 : 0;
  for (std::size_t k = 0; k < 3; ++k) {
    // The offset's rounding, and a unit to spare.
    colour::Ratio error{1};
    for (std::size_t c = 0; c < 3; ++c) {
      m.gain[k][c] = static_cast<std::int32_t>(code.gain[k][c].Rounded(kOne));
      error =
          error + magnitude(code.gain[k][c] * colour::Ratio{kOne} - colour::Ratio{m.gain[k][c]}) *
                      colour::Ratio{1023};
    }
    const std::int64_t offset = code.offset[k].Rounded(kOne);
    error = error + magnitude(code.offset[k] * colour::Ratio{kOne} - colour::Ratio{offset});
    m.offset[k] = static_cast<std::int32_t>(offset + kOne / 2);
    m.margin[k] =
        static_cast<std::int32_t>((error.numerator + error.denominator - 1) / error.denominator);
  }
  return m;
}

// The four matrices, made when the program is compiled.
const BgraRowMatrix& BgraRowMatrixOf(colour::YCbCrMatrix matrix, colour::RgbRange range);

// `width` pixels of B, G, R, A bytes (4 x width bytes) to `y` (width codes) and `cb`, `cr`
// ((width + 1) / 2 codes, of the even pixels).
using BgraRowToYCbCr = void (*)(std::span<const std::byte> row, const BgraRowMatrix& matrix,
                                std::span<std::uint16_t> y, std::span<std::uint16_t> cb,
                                std::span<std::uint16_t> cr);

struct BgraRowKernels {
  const char* name;
  BgraRowToYCbCr toYCbCr;
};

// Every set built in that the running processor can execute: reference first, fastest last.
std::vector<const BgraRowKernels*> SupportedBgraRowKernels();
// The set the output path uses, chosen once.
const BgraRowKernels& ActiveBgraRowKernels();
// The set ORVIK_CONVERSION's value picks (empty: the fastest).
const BgraRowKernels& BgraRowKernelsNamed(std::string_view name);

// The reference's pixels from `first` on: the faster kernels finish their rows with it.
void BgraPixelsToYCbCrReference(std::span<const std::byte> row, const BgraRowMatrix& matrix,
                                std::size_t first, std::span<std::uint16_t> y,
                                std::span<std::uint16_t> cb, std::span<std::uint16_t> cr);
// The reference's code of one component (0 Y, 1 Cb, 2 Cr) of pixel `x`: the faster kernels
// work out with it each sum that lies near a rounding step, and keep their own codes for the rest.
std::uint16_t BgraPixelComponentReference(std::span<const std::byte> row,
                                          const BgraRowMatrix& matrix, std::size_t x,
                                          std::size_t component);

}  // namespace orvik::outputpath
