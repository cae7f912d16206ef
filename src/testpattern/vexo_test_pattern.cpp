#include "testpattern/vexo_test_pattern.h"

#include <bit>
#include <cstring>

#include "card/channel_registers.h"
#include "card/raster_geometry.h"
#include "cardmodel/video_codes.h"
#include "testpattern/component_packing.h"
#include "testpattern/pattern_catalogue.h"
#include "testpattern/pattern_messages.h"

// The card's words are little-endian; frames are built as native words and written as bytes.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr std::uint32_t kPatternDmaEngine = 7;
// Frame geometry 10 is the 2048-pixel-wide raster.
constexpr std::uint32_t kWideGeometry = 10;
constexpr std::uint32_t kComponentMaskBits = 0x7;
constexpr std::uint32_t kNoStandard = 6;

}  // namespace

CVexoTestPattern::CVexoTestPattern()
    : PatternNames(kTestPatternNames.begin(), kTestPatternNames.end()) {}

CVexoTestPattern::CVexoTestPattern(std::uint16_t number, bool showErrors,
                                   std::uint32_t boardTypeMask, const char* hostName)
    : CVexoStatus(number, showErrors, boardTypeMask, hostName),
      PatternNames(kTestPatternNames.begin(), kTestPatternNames.end()) {}

CVexoTestPattern::~CVexoTestPattern() = default;

void CVexoTestPattern::SetPatternChannel(std::uint32_t channel) {
  PatternChannel = FindChannelRegisters(channel) ? channel : 1;
}

void CVexoTestPattern::SetPatternMask(std::uint32_t mask) {
  PatternMask = mask & kComponentMaskBits;
}

void CVexoTestPattern::SetPatternFormat(std::uint32_t format) { PatternFormat = format; }

bool CVexoTestPattern::DownloadTestPattern(std::uint32_t patternNumber) {
  if (patternNumber >= kTestPatternCount) return false;
  // A board in another computer draws the pattern itself: its nub is sent the settings.
  if (IsRemote()) {
    return IsOpen() && DownloadTestPatternRemote(PatternChannel, PatternFormat,
                                                 static_cast<std::uint16_t>(PatternMask), UseDma,
                                                 patternNumber);
  }
  if (patternNumber < kStoredPatternCount) return DownloadStoredTestPattern(patternNumber);
  switch (patternNumber) {
    case kPatternBlack:
      return DownloadBlackTestPattern();
    case kPatternBorder:
      return DownloadBorderTestPattern();
    case kPatternSlantRamp:
      return DownloadSlantRampTestPattern();
    case kPatternVerticalSweep:
      return DownloadVerticalSweepTestPattern();
    case kPatternZonePlate:
      return DownloadZonePlateTestPattern();
    default:
      return false;
  }
}

bool CVexoTestPattern::PackComponentLine(const ComponentLine& line, std::uint32_t pixels,
                                         std::span<std::uint32_t> packed) {
  std::uint32_t standard = 0;
  GetStandard(standard);
  if (::PackComponentLine(line, pixels, PatternFormat,
                          standard == kStandard525 || standard == kStandard625, packed))
    return true;
  if (!IsPatternFrameBufferFormat(PatternFormat)) DisplayError(kUnsupportedFrameBufferMessage);
  return false;
}

bool CVexoTestPattern::PackLine(const ComponentLine& line, PatternFrame& frame,
                                std::span<std::uint32_t> packed) {
  return ::PackComponentLine(line, frame.Shape().pixelsPerLine, PatternFormat,
                             frame.StandardDefinition(), packed);
}

std::uint32_t CVexoTestPattern::ReadStandard() {
  std::uint32_t standard = 0;
  // A standard the card will not tell is no standard: nothing is drawn for it.
  return GetStandard(standard) ? standard : kNoStandard;
}

RasterShape CVexoTestPattern::ReadRasterShape(std::uint32_t standard) {
  std::uint32_t geometry = 0;
  GetFrameGeometry(geometry);
  bool vancEnabled = false;
  bool tallVanc = false;
  GetEnableVANCData(vancEnabled, &tallVanc);
  return RasterGeometry(standard, PatternFormat, vancEnabled, geometry == kWideGeometry, tallVanc);
}

bool CVexoTestPattern::CheckPatternFrame(const RasterShape& shape) {
  if (shape.pixelsPerLine == 0 || shape.wordsPerLine == 0 || shape.lines == 0) {
    DisplayError(kUnsupportedStandardOrFormatMessage);
    return false;
  }
  // Checked once for the frame rather than once per line: a frame of unpackable lines is never
  // sent to the card.
  if (!IsPatternFrameBufferFormat(PatternFormat)) {
    DisplayError(kUnsupportedFrameBufferMessage);
    return false;
  }
  return true;
}

std::optional<PatternFrame> CVexoTestPattern::NewPatternFrame() {
  if (!IsOpen()) return std::nullopt;
  const std::uint32_t standard = ReadStandard();
  const RasterShape shape = ReadRasterShape(standard);
  if (!CheckPatternFrame(shape)) return std::nullopt;
  return PatternFrame(standard, shape);
}

bool CVexoTestPattern::DrawBlackVancLines(PatternFrame& frame) {
  const RasterShape& shape = frame.Shape();
  if (shape.firstActiveLine == 0) return true;
  const ComponentLine black;
  std::vector<std::uint32_t> packed(shape.wordsPerLine, 0);
  if (!PackLine(black, frame, packed)) return false;
  frame.RepeatLine(packed, 0, shape.firstActiveLine - 1);
  return true;
}

bool CVexoTestPattern::WriteAndShowFrame(PatternFrame& frame) {
  // A remote board's patterns are drawn by its nub (DownloadTestPattern): a frame built here has
  // no way onto it.
  if (IsRemote()) return false;
  const std::span<std::byte> bytes = frame.Bytes();
  // A frame larger than the card's frame slot would run into the next frame, which may be the one
  // on output.
  if (bytes.size() > frameBytes) return false;

  std::uint32_t hostFrame = 0;
  if (!GetHostAccessFrame(PatternChannel, hostFrame)) return false;
  if (hostFrame >= frameCount) hostFrame = 0;

  if (UseDma) {
    if (!DmaWriteFrame(kPatternDmaEngine, hostFrame, bytes, /*synchronous=*/true)) return false;
  } else {
    std::byte* address = nullptr;
    if (!GetFrameAddress(PatternChannel, address)) return false;
    std::memcpy(address, bytes.data(), bytes.size());
  }

  SetGlobalBit27(0);
  SetFrameBufferFormat(PatternChannel, PatternFormat, /*keepBitfile=*/false);
  // Frames are drawn top line first.
  SetChannelControlBit10(PatternChannel, 0);
  if (!ShowFrame) return true;
  return FlipFrames(PatternChannel);
}
