#include "colour_space.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvik::outputpath {
namespace {

constexpr std::uint32_t kStandard525 = 2;
constexpr std::uint32_t kStandard625 = 3;

constexpr double kYBlack = 64.0;
constexpr double kYRange = 876.0;  // 940 - 64
constexpr double kCNeutral = 512.0;
constexpr double kCRange = 896.0;  // 960 - 64
constexpr long kSdiLowest = 4;
constexpr long kSdiHighest = 1019;

struct LumaWeights {
  double red;
  double green;
  double blue;
};

LumaWeights WeightsOf(YCbCrMatrix matrix) {
  if (matrix == YCbCrMatrix::Bt601) return {0.299, 0.587, 0.114};
  return {0.2126, 0.7152, 0.0722};
}

struct RgbLevels {
  double black;
  double range;
};

RgbLevels LevelsOf(RgbRange range) {
  return range == RgbRange::Smpte ? RgbLevels{64.0, 876.0} : RgbLevels{0.0, 1023.0};
}

std::uint16_t Code(double value, long lowest, long highest) {
  return static_cast<std::uint16_t>(std::clamp(std::lround(value), lowest, highest));
}

}  // namespace

YCbCrMatrix MatrixOfStandard(std::uint32_t standard) {
  return standard == kStandard525 || standard == kStandard625 ? YCbCrMatrix::Bt601
                                                              : YCbCrMatrix::Bt709;
}

void ConvertToRgb(const ComponentPicture& in, const ColourSpace& space, ComponentPicture& out) {
  const LumaWeights k = WeightsOf(space.matrix);
  const RgbLevels levels = LevelsOf(space.range);
  out.Resize(ColourModel::Rgb, in.width, in.height);
  out.alpha = in.alpha;
  const std::size_t count = in.PixelCount();
  const std::uint16_t* y = in.planes[0].data();
  const std::uint16_t* cb = in.planes[1].data();
  const std::uint16_t* cr = in.planes[2].data();
  std::uint16_t* r = out.planes[0].data();
  std::uint16_t* g = out.planes[1].data();
  std::uint16_t* b = out.planes[2].data();
  // Pictures come in runs of one colour: a pixel like the last one costs no arithmetic.
  std::array<std::uint16_t, 3> lastIn{0xFFFF, 0, 0};
  std::array<std::uint16_t, 3> lastOut{};
  for (std::size_t i = 0; i < count; ++i) {
    if (y[i] != lastIn[0] || cb[i] != lastIn[1] || cr[i] != lastIn[2]) {
      lastIn = {y[i], cb[i], cr[i]};
      const double ey = (y[i] - kYBlack) / kYRange;
      const double pb = (cb[i] - kCNeutral) / kCRange;
      const double pr = (cr[i] - kCNeutral) / kCRange;
      const double er = ey + 2.0 * (1.0 - k.red) * pr;
      const double eb = ey + 2.0 * (1.0 - k.blue) * pb;
      const double eg = (ey - k.red * er - k.blue * eb) / k.green;
      lastOut = {Code(levels.black + levels.range * er, 0, 1023),
                 Code(levels.black + levels.range * eg, 0, 1023),
                 Code(levels.black + levels.range * eb, 0, 1023)};
    }
    r[i] = lastOut[0];
    g[i] = lastOut[1];
    b[i] = lastOut[2];
  }
}

void ConvertToYCbCr(const ComponentPicture& in, const ColourSpace& space, ComponentPicture& out) {
  const LumaWeights k = WeightsOf(space.matrix);
  const RgbLevels levels = LevelsOf(space.range);
  out.Resize(ColourModel::YCbCr, in.width, in.height);
  out.alpha = in.alpha;
  const std::size_t count = in.PixelCount();
  const std::uint16_t* r = in.planes[0].data();
  const std::uint16_t* g = in.planes[1].data();
  const std::uint16_t* b = in.planes[2].data();
  std::uint16_t* y = out.planes[0].data();
  std::uint16_t* cb = out.planes[1].data();
  std::uint16_t* cr = out.planes[2].data();
  std::array<std::uint16_t, 3> lastIn{0xFFFF, 0, 0};
  std::array<std::uint16_t, 3> lastOut{};
  for (std::size_t i = 0; i < count; ++i) {
    if (r[i] != lastIn[0] || g[i] != lastIn[1] || b[i] != lastIn[2]) {
      lastIn = {r[i], g[i], b[i]};
      const double er = (r[i] - levels.black) / levels.range;
      const double eg = (g[i] - levels.black) / levels.range;
      const double eb = (b[i] - levels.black) / levels.range;
      const double ey = k.red * er + k.green * eg + k.blue * eb;
      const double pb = (eb - ey) / (2.0 * (1.0 - k.blue));
      const double pr = (er - ey) / (2.0 * (1.0 - k.red));
      lastOut = {Code(kYBlack + kYRange * ey, kSdiLowest, kSdiHighest),
                 Code(kCNeutral + kCRange * pb, kSdiLowest, kSdiHighest),
                 Code(kCNeutral + kCRange * pr, kSdiLowest, kSdiHighest)};
    }
    y[i] = lastOut[0];
    cb[i] = lastOut[1];
    cr[i] = lastOut[2];
  }
}

const ComponentPicture& InModel(const ComponentPicture& in, ColourModel model,
                                const ColourSpace& space, ComponentPicture& scratch) {
  if (in.model == model) return in;
  if (model == ColourModel::Rgb) {
    ConvertToRgb(in, space, scratch);
  } else {
    ConvertToYCbCr(in, space, scratch);
  }
  return scratch;
}

std::uint16_t KeyLuma(std::uint16_t alpha) {
  return static_cast<std::uint16_t>(std::lround(kYBlack + kYRange * alpha / 1023.0));
}

}  // namespace orvik::outputpath
