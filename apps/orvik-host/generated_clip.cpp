#include "generated_clip.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "digit_font.h"

namespace orvik::host {
namespace {

struct Colour {
  std::uint8_t blue, green, red;
};

// 75 % bars in the usual order: white, yellow, cyan, green, magenta, red, blue.
constexpr std::array<Colour, 7> kBars{{
    {191, 191, 191},
    {0, 191, 191},
    {191, 191, 0},
    {0, 191, 0},
    {191, 0, 191},
    {0, 0, 191},
    {191, 0, 0},
}};
constexpr Colour kWhite{255, 255, 255};
constexpr Colour kBlack{0, 0, 0};
constexpr std::int64_t kBarStepPerFrame = 8;  // pixels the bars slide each frame

void Fill(hostsdk::Image& image, std::int32_t x0, std::int32_t y0, std::int32_t width,
          std::int32_t height, Colour colour) {
  const std::int32_t x1 = std::min(image.Width(), x0 + width);
  const std::int32_t y1 = std::min(image.Height(), y0 + height);
  const std::int32_t from = std::max(0, x0);
  if (from >= x1) return;
  const std::array<std::uint8_t, 4> pixel{colour.blue, colour.green, colour.red, 255};
  for (std::int32_t y = std::max(0, y0); y < y1; ++y) {
    std::uint8_t* at = image.Row(y).data() + static_cast<std::size_t>(from) * 4;
    for (std::int32_t x = from; x < x1; ++x, at += 4) std::memcpy(at, pixel.data(), 4);
  }
}

// One row of bars as long as the picture plus one period of the bars, so that the row of any
// frame is a slice of it: pixel x of frame f shows entry x + (8 f mod period). Every row of the
// bars is the same, so a frame costs one copy per row.
class BarRow {
 public:
  std::span<const std::uint8_t> Slice(std::int64_t width, std::int64_t frame) {
    const std::int64_t barWidth =
        std::max<std::int64_t>(1, width / static_cast<std::int64_t>(kBars.size()));
    const std::int64_t period = barWidth * static_cast<std::int64_t>(kBars.size());
    if (width != width_) {
      width_ = width;
      pixels_.resize(static_cast<std::size_t>(width + period) * 4);
      for (std::int64_t x = 0; x < width + period; ++x) {
        const Colour colour = kBars[static_cast<std::size_t>((x % period) / barWidth)];
        const auto at = static_cast<std::size_t>(x) * 4;
        pixels_[at] = colour.blue;
        pixels_[at + 1] = colour.green;
        pixels_[at + 2] = colour.red;
        pixels_[at + 3] = 255;
      }
    }
    const auto shift = static_cast<std::size_t>((frame * kBarStepPerFrame) % period);
    return std::span<const std::uint8_t>(pixels_).subspan(shift * 4,
                                                          static_cast<std::size_t>(width) * 4);
  }

 private:
  std::int64_t width_ = -1;
  std::vector<std::uint8_t> pixels_;
};

void DrawBars(hostsdk::Image& image, std::int64_t frame) {
  thread_local BarRow bars;
  const std::span<const std::uint8_t> row = bars.Slice(image.Width(), frame);
  for (std::int32_t y = 0; y < image.Height(); ++y) {
    std::memcpy(image.Row(y).data(), row.data(), row.size());
  }
}

// A box that bounces between the left and right edges across the lower third.
void DrawMovingBox(hostsdk::Image& image, std::int64_t frame) {
  const std::int32_t side = std::max(2, image.Height() / 6);
  const std::int64_t travel = std::max<std::int64_t>(1, image.Width() - side);
  const std::int64_t step = std::max<std::int64_t>(1, travel / 50);
  const std::int64_t position = (frame * step) % (2 * travel);
  const auto x = static_cast<std::int32_t>(position < travel ? position : 2 * travel - position);
  const std::int32_t y = image.Height() - side - image.Height() / 12;
  Fill(image, x, y, side, side, kWhite);
}

// The frame number, centred on a black plate, each font dot a square of `dot` pixels.
void DrawCounter(hostsdk::Image& image, std::int64_t frame) {
  const std::string digits = std::to_string(frame);
  const auto count = static_cast<std::int32_t>(digits.size());
  const std::int32_t dot = std::max(1, image.Height() / 40);
  const std::int32_t advance = (kGlyphColumns + 1) * dot;
  const std::int32_t textWidth = count * advance - dot;
  const std::int32_t textHeight = kGlyphRows * dot;
  const std::int32_t left = (image.Width() - textWidth) / 2;
  const std::int32_t top = (image.Height() - textHeight) / 3;
  Fill(image, left - 2 * dot, top - 2 * dot, textWidth + 4 * dot, textHeight + 4 * dot, kBlack);
  for (std::int32_t i = 0; i < count; ++i) {
    const int digit = digits[static_cast<std::size_t>(i)] - '0';
    for (int row = 0; row < kGlyphRows; ++row) {
      for (int column = 0; column < kGlyphColumns; ++column) {
        if (!DigitDot(digit, column, row)) continue;
        Fill(image, left + i * advance + column * dot, top + row * dot, dot, dot, kWhite);
      }
    }
  }
}

}  // namespace

void DrawGeneratedFrame(hostsdk::Image& image, std::int64_t frame) {
  if (image.Width() <= 0 || image.Height() <= 0) return;
  DrawBars(image, frame);
  DrawMovingBox(image, frame);
  DrawCounter(image, frame);
}

}  // namespace orvik::host
