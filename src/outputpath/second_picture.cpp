/*
 * Models the format converter's second picture. It finds which secondary format the converter
 * register selects for a primary format, and the active size and scan of a format. It then
 * produces the picture by bilinear resampling of each plane, followed by a matrix change for
 * YCbCr. SecondaryFormatOfConverter compares the register's two selections with the converter-mode
 * row each table entry names. ConvertPicture takes the target size, typically from
 * PictureSizeOfFormat, and the two matrices from its caller.
 */
#include "second_picture.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "card/converter_modes.h"
#include "cardmodel/video_codes.h"

namespace orvik::outputpath {
namespace {

struct SecondaryChoice {
  std::uint32_t primaryFormat;
  std::uint32_t converterMode;
  std::uint32_t secondaryFormat;
};

// Primary format, the converter mode its secondary-format choice sets, and that choice's format.
constexpr std::array<SecondaryChoice, 17> kSecondaryChoices{{
    {1, 1, 33},
    {1, 17, 17},
    {2, 0, 32},
    {2, 18, 4},
    {3, 19, 5},
    {4, 2, 32},
    {4, 9, 2},
    {5, 10, 3},
    {6, 12, 32},
    {17, 3, 33},
    {17, 8, 1},
    {32, 4, 2},
    {32, 5, 4},
    {32, 23, 32},
    {33, 6, 1},
    {33, 7, 17},
    {33, 24, 33},
}};

using Weights = colour::LumaWeights;
constexpr Weights WeightsOf(YCbCrMatrix matrix) { return colour::LumaWeightsOf(matrix); }

// Rounds to the nearest code and clamps to 4-1019, so 1030.4 becomes 1019 and -3 becomes 4.
std::uint16_t Code(double value) {
  return static_cast<std::uint16_t>(std::clamp(std::lround(value), 4L, 1019L));
}

// Bilinear taps of one axis: for each output sample its two source samples and the second's
// weight.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<double> weight;
};
// Uses a centre-aligned mapping: output sample i sits at (i + 0.5) * from / to - 0.5 in the
// source, clamped to the edges. Halving 4 to 2 puts i = 0 at 0.5 (taps 0 and 1, weight 0.5) and i
// = 1 at 2.5. Doubling 2 to 4 puts i = 0 at -0.25, clamped to 0 with weight 0. The caller must
// pass a nonzero from.
Taps TapsOf(std::uint32_t from, std::uint32_t to) {
  Taps taps;
  taps.first.resize(to);
  taps.weight.resize(to);
  for (std::uint32_t i = 0; i < to; ++i) {
    const double at = std::clamp((i + 0.5) * from / to - 0.5, 0.0, double(from - 1));
    const auto first = static_cast<std::uint32_t>(std::floor(at));
    taps.first[i] = std::min(first, from - 1);
    taps.weight[i] = at - first;
  }
  return taps;
}

}  // namespace

std::optional<std::uint32_t> SecondaryFormatOfConverter(std::uint32_t primaryFormat,
                                                        std::uint32_t converterRegister) {
  // A table entry counts only when its primary format matches and its mode row has exactly both
  // selections. The first such entry wins, and no match gives empty.
  const std::uint32_t selectionA =
      (converterRegister & kConverterSelectionA.mask) >> kConverterSelectionA.shift;
  const std::uint32_t selectionB =
      (converterRegister & kConverterSelectionB.mask) >> kConverterSelectionB.shift;
  for (const SecondaryChoice& choice : kSecondaryChoices) {
    if (choice.primaryFormat != primaryFormat) continue;
    const std::optional<ConverterModeRow> row = ConverterMode(choice.converterMode);
    if (row && row->selectionA == selectionA && row->selectionB == selectionB) {
      return choice.secondaryFormat;
    }
  }
  return std::nullopt;
}

// Takes the shape with frame-buffer format 0, no VANC and no wide geometry, so only the active
// lines count. A shape with no active line gives a zero size.
PictureSize PictureSizeOfFormat(std::uint32_t videoFormat) {
  const std::uint32_t standard = StandardOfFormat(videoFormat);
  const RasterShape shape = RasterGeometry(standard, 0, false, false, false);
  if (shape.lines <= shape.firstActiveLine) return {};
  return {shape.pixelsPerLine, shape.lines - shape.firstActiveLine};
}

// Only the 720 and 1080 progressive standards count as progressive; every other standard gives
// false.
bool IsProgressiveFormat(std::uint32_t videoFormat) {
  const std::uint32_t standard = StandardOfFormat(videoFormat);
  return standard == kStandard720 || standard == kStandard1080Progressive;
}

// Turns codes into E'Y, Pb and Pr (a span of 876 codes above 64 for luma, 896 codes around 512 for
// chroma). It recovers R', G' and B' with the source weights, then re-encodes them with the target
// weights. With weights that sum to one, a grey pixel with Cb and Cr at 512 has pb = pr = 0, so it
// keeps its luma and chroma.
void ChangeMatrix(ComponentPicture& picture, YCbCrMatrix from, YCbCrMatrix to) {
  if (from == to) return;
  const Weights a = WeightsOf(from);
  const Weights b = WeightsOf(to);
  const std::size_t count = picture.PixelCount();
  for (std::size_t i = 0; i < count; ++i) {
    const double ey = (picture.planes[0][i] - 64.0) / 876.0;
    const double pb = (picture.planes[1][i] - 512.0) / 896.0;
    const double pr = (picture.planes[2][i] - 512.0) / 896.0;
    const double er = ey + 2.0 * (1.0 - a.red) * pr;
    const double eb = ey + 2.0 * (1.0 - a.blue) * pb;
    const double eg = (ey - a.red * er - a.blue * eb) / a.green;
    const double y = b.red * er + b.green * eg + b.blue * eb;
    picture.planes[0][i] = Code(64.0 + 876.0 * y);
    picture.planes[1][i] = Code(512.0 + 896.0 * (eb - y) / (2.0 * (1.0 - b.blue)));
    picture.planes[2][i] = Code(512.0 + 896.0 * (er - y) / (2.0 * (1.0 - b.red)));
  }
}

void ConvertPicture(const ComponentPicture& in, YCbCrMatrix from, YCbCrMatrix to, PictureSize size,
                    ComponentPicture& out) {
  // The output keeps the input's model at the new size and has no alpha. If either size has a zero
  // dimension, the resized planes are returned unfilled.
  out.Resize(in.model, size.width, size.height);
  out.alpha.clear();
  if (in.width == 0 || in.height == 0 || size.width == 0 || size.height == 0) return;
  const Taps across = TapsOf(in.width, size.width);
  const Taps down = TapsOf(in.height, size.height);
  for (std::size_t c = 0; c < 3; ++c) {
    const std::uint16_t* source = in.planes[c].data();
    std::uint16_t* target = out.planes[c].data();
    for (std::uint32_t row = 0; row < size.height; ++row) {
      const std::uint32_t top = down.first[row];
      // At the last row, TapsOf gives a weight of 0, so clamping bottom to the same row does not
      // change the result.
      const std::uint32_t bottom = std::min(top + 1, in.height - 1);
      const double wy = down.weight[row];
      const std::uint16_t* upper = source + std::size_t{top} * in.width;
      const std::uint16_t* lower = source + std::size_t{bottom} * in.width;
      for (std::uint32_t x = 0; x < size.width; ++x) {
        const std::uint32_t left = across.first[x];
        const std::uint32_t right = std::min(left + 1, in.width - 1);
        const double wx = across.weight[x];
        const double high = upper[left] + (upper[right] - upper[left]) * wx;
        const double low = lower[left] + (lower[right] - lower[left]) * wx;
        target[std::size_t{row} * size.width + x] =
            static_cast<std::uint16_t>(std::lround(high + (low - high) * wy));
      }
    }
  }
  // The matrix change runs after resampling and only for YCbCr; RGB planes are left as resampled.
  if (in.model == ColourModel::YCbCr) ChangeMatrix(out, from, to);
}

}  // namespace orvik::outputpath
