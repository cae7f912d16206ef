// Patterns 8 to 12, computed line by line: Black, Border, Slant Ramp, Vertical Sweep, Zone Plate.
// All but Black draw every component, whatever PatternMask says.
#include <cmath>
#include <numbers>
#include <vector>

#include "testpattern/pattern_catalogue.h"
#include "testpattern/pattern_messages.h"
#include "testpattern/vexo_test_pattern.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Channel 2's control register: bit 11 makes the 10-bit YCbCr border a half-size frame.
constexpr std::uint32_t kHalfSizeBorderRegister = 5;
constexpr std::uint32_t kHalfSizeBorderMask = 0x800;
constexpr std::uint32_t kHalfSizeBorderShift = 11;
constexpr std::uint32_t kLastKnownStandard = 5;
constexpr std::uint32_t k2KStandard = 5;
// The 2K raster also draws a full border line at line 32, where its VANC area ends.
constexpr std::uint32_t k2KBorderLine = 32;
constexpr ComponentLevel kBorderColour{940, 448, 960};

// Slant ramp: Y and chroma climb one code a sample from black (64) to white (940).
constexpr std::uint32_t kSlantRampSteps = 876;
constexpr std::uint16_t kSlantRampBase = 64;

// Vertical sweep markers by distance o from the marker line (o = 0, then 1 or m-1, then 2 or m-2).
struct SweepMarker {
  std::uint16_t y;
  std::uint16_t chroma;
};
constexpr SweepMarker kSweepMarkers[] = {{940, 940}, {740, 850}, {260, 620}};
constexpr SweepMarker kSweepMarkerOff{64, 512};

SweepMarker MarkerOfLine(std::uint32_t offset, std::uint32_t period) {
  for (std::uint32_t d = 0; d < 3; ++d)
    if (offset == d || (d > 0 && offset == period - d)) return kSweepMarkers[d];
  return kSweepMarkerOff;
}

}  // namespace

bool CVexoTestPattern::DownloadBlackTestPattern() {
  std::optional<PatternFrame> frame = NewPatternFrame();
  if (!frame) return false;
  // The RGB formats' black is all zero bytes, which the new frame already is.
  if (PatternFormat == 0 || PatternFormat == 1) {
    std::vector<std::uint32_t> packed(frame->Shape().wordsPerLine, 0);
    if (!PackLine(ComponentLine(), *frame, packed)) return false;
    frame->RepeatLine(packed, 0, frame->Shape().lines - 1);
  }
  return WriteAndShowFrame(*frame);
}

bool CVexoTestPattern::DownloadBorderTestPattern() {
  if (!IsOpen()) return false;
  const std::uint32_t standard = ReadStandard();
  RasterShape shape = ReadRasterShape(standard);
  std::uint32_t halfSize = 0;
  if (PatternFormat == 0 &&
      ReadRegister(kHalfSizeBorderRegister, halfSize, kHalfSizeBorderMask, kHalfSizeBorderShift) &&
      halfSize != 0) {
    if (standard > kLastKnownStandard) {
      DisplayError(kBorderUnsupportedStandardMessage);
      return false;
    }
    // Half of 864 words (the 720-line standard) is 432: still room for its 640 pixels.
    shape.lines /= 2;
    shape.pixelsPerLine /= 2;
    shape.wordsPerLine /= 2;
  }
  if (!CheckPatternFrame(shape)) return false;
  PatternFrame frame(standard, shape);
  const std::uint32_t pixels = shape.pixelsPerLine;

  ComponentLine fullLine;
  fullLine.Fill(0, pixels, kBorderColour);
  // A side line is black but for its first pixel and last two: the second pixel keeps black luma
  // and shares the first pixel's border chroma.
  ComponentLine sideLine;
  sideLine.SetPixel(0, kBorderColour);
  sideLine.SetPixel(pixels - 2, kBorderColour);
  sideLine.SetY(pixels - 1, kBorderColour.y);

  std::vector<std::uint32_t> packedFull(shape.wordsPerLine, 0);
  std::vector<std::uint32_t> packedSide(shape.wordsPerLine, 0);
  if (!PackLine(fullLine, frame, packedFull) || !PackLine(sideLine, frame, packedSide))
    return false;
  for (std::uint32_t line = 0; line < shape.lines; ++line) {
    const bool full = line == 0 || line == shape.lines - 1 || line == shape.firstActiveLine ||
                      (standard == k2KStandard && line == k2KBorderLine);
    frame.RepeatLine(full ? packedFull : packedSide, line, line);
  }
  return WriteAndShowFrame(frame);
}

bool CVexoTestPattern::DownloadSlantRampTestPattern() {
  std::optional<PatternFrame> frame = NewPatternFrame();
  if (!frame) return false;
  if (!DrawBlackVancLines(*frame)) return false;
  const RasterShape& shape = frame->Shape();
  std::vector<std::uint32_t> packed(shape.wordsPerLine, 0);
  auto level = [](std::uint32_t j) { return static_cast<std::uint16_t>(kSlantRampBase + j); };
  auto step = [](std::uint32_t& j) {
    if (++j > kSlantRampSteps) j = 0;
  };

  for (std::uint32_t k = 0; k + shape.firstActiveLine < shape.lines; ++k) {
    ComponentLine line;
    std::uint32_t j = k % kSlantRampSteps;
    for (std::uint32_t x = 0; x < shape.pixelsPerLine; x += 2) {
      const std::uint16_t first = level(j);
      step(j);
      const std::uint16_t second = level(j);
      step(j);
      line.SetChroma(x, first, second);
      line.SetY(x, first);
      line.SetY(x + 1, second);
    }
    if (!PackLine(line, *frame, packed)) return false;
    frame->RepeatLine(packed, shape.firstActiveLine + k, shape.firstActiveLine + k);
  }
  return WriteAndShowFrame(*frame);
}

bool CVexoTestPattern::DownloadVerticalSweepTestPattern() {
  std::optional<PatternFrame> frame = NewPatternFrame();
  if (!frame) return false;
  if (!DrawBlackVancLines(*frame)) return false;
  const RasterShape& shape = frame->Shape();
  const std::uint32_t pixels = shape.pixelsPerLine;
  const std::uint32_t activeLines = shape.lines - shape.firstActiveLine;
  const std::uint32_t markerPeriod = activeLines / 10;
  const std::uint32_t markerWidth = pixels / 10;
  if (markerPeriod == 0) return false;
  std::vector<std::uint32_t> packed(shape.wordsPerLine, 0);

  // The phase advance grows line by line, so the sweep's frequency rises down the picture.
  double phase = -kPi / 2;
  for (std::uint32_t k = 0; k < activeLines; ++k) {
    ComponentLine line;
    const SweepMarker marker = MarkerOfLine(k % markerPeriod, markerPeriod);
    for (std::uint32_t x = 0; x <= markerWidth; ++x)
      line.SetPixel(x, {marker.y, marker.chroma, marker.chroma});
    for (std::uint32_t x = markerWidth + 1; x < pixels; ++x) {
      const double angle = x * kPi / pixels + phase;
      const std::uint16_t chroma = SineLevel(angle, SineComponent::kChroma);
      line.SetPixel(x, {SineLevel(angle, SineComponent::kLuma), chroma, chroma});
    }
    if (!PackLine(line, *frame, packed)) return false;
    frame->RepeatLine(packed, shape.firstActiveLine + k, shape.firstActiveLine + k);
    phase += kPi * k / activeLines;
  }
  return WriteAndShowFrame(*frame);
}

bool CVexoTestPattern::DownloadZonePlateTestPattern() {
  std::optional<PatternFrame> frame = NewPatternFrame();
  if (!frame) return false;
  if (!DrawBlackVancLines(*frame)) return false;
  const RasterShape& shape = frame->Shape();
  const std::uint32_t pixels = shape.pixelsPerLine;
  const std::uint32_t activeLines = shape.lines - shape.firstActiveLine;
  // The centre is a whole pixel and a whole line.
  const double centreX = pixels / 2;
  const double centreLine = activeLines / 2;
  const double scale = kPi / (pixels + 1);
  std::vector<std::uint32_t> packed(shape.wordsPerLine, 0);

  for (std::uint32_t i = 0; i < activeLines; ++i) {
    ComponentLine line;
    const double dy = i - centreLine;
    for (std::uint32_t j = 0; j < pixels; ++j) {
      const double dx = j - centreX;
      const double x = (dx * dx + dy * dy) * scale;
      const std::uint16_t chroma = SineLevel(x, SineComponent::kChroma);
      line.SetPixel(j, {SineLevel(x, SineComponent::kLuma), chroma, chroma});
    }
    if (!PackLine(line, *frame, packed)) return false;
    frame->RepeatLine(packed, shape.firstActiveLine + i, shape.firstActiveLine + i);
  }
  return WriteAndShowFrame(*frame);
}
