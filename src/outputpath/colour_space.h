// The colour-space stages of the output path: YCbCr to RGB and back at 10 bits, with the matrix
// and the RGB range the board works in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cardmodel/colour_matrix.h"
#include "component_picture.h"

namespace orvik::outputpath {

// The matrix of each video standard and the RGB side's range come from the card's colour-matrix
// table, which every conversion reads.
using colour::MatrixOfStandard;
using colour::RgbRange;
using colour::YCbCrMatrix;

struct ColourSpace {
  YCbCrMatrix matrix = YCbCrMatrix::Bt709;
  RgbRange range = RgbRange::Cgr;
};

// YCbCr is always at studio levels (ITU-R BT.601/BT.709 10-bit quantisation): Y black 64, white
// 940; Cb and Cr 512 neutral, 64 to 960. Each result is rounded to the nearest code (halves away
// from zero) and limited to the codes an SDI link may carry: 4-1019 for Y, Cb and Cr; 0-1023 on
// the RGB side. The alpha is not carried: the caller moves it over where it needs it.
void ConvertToRgb(const ComponentPicture& in, const ColourSpace& space, ComponentPicture& out);
void ConvertToYCbCr(const ComponentPicture& in, const ColourSpace& space, ComponentPicture& out);
// `in` itself when it already has `model`, otherwise the conversion into `scratch`.
const ComponentPicture& InModel(const ComponentPicture& in, ColourModel model,
                                const ColourSpace& space, ComponentPicture& scratch);

// One pixel by the formulas in exact arithmetic: the luma weights are the standards' decimal
// fractions (BT.601 0.299, 0.587, 0.114; BT.709 0.2126, 0.7152, 0.0722), so every value is a
// ratio of integers and a value exactly halfway between two codes goes away from zero. The
// picture conversions give these codes, computed faster.
std::array<std::uint16_t, 3> ExactYCbCrOfRgb(int r, int g, int b, const ColourSpace& space);
// One of them: 0 Y, 1 Cb, 2 Cr.
std::uint16_t ExactYCbCrComponentOfRgb(std::size_t component, int r, int g, int b,
                                       const ColourSpace& space);
std::array<std::uint16_t, 3> ExactRgbOfYCbCr(int y, int cb, int cr, const ColourSpace& space);

// A key signal carried as luma: alpha 0 (transparent) at black, 64; 1023 (opaque) at white, 940.
std::uint16_t KeyLuma(std::uint16_t alpha);

}  // namespace orvik::outputpath
