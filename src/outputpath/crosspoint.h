// The board's crosspoint: each 8-bit field of registers 136 to 141 names the source that feeds one
// destination (a processing stage or an output). Source 0 disconnects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvik::outputpath {

// A routing field R.b: register R, byte b.
struct CrosspointField {
  std::uint32_t reg = 0;
  std::uint32_t byte = 0;
  std::uint32_t Mask() const noexcept { return 0xFFu << (8 * byte); }
  std::uint32_t Shift() const noexcept { return 8 * byte; }
  std::string Name() const { return std::to_string(reg) + "." + std::to_string(byte); }
};

inline constexpr CrosspointField kLutInput{136, 0};
inline constexpr CrosspointField kColourStage1Input{136, 1};
inline constexpr CrosspointField kConverterInput{136, 2};
inline constexpr CrosspointField kCompressedStageInput{136, 3};
inline constexpr CrosspointField kDualLinkInput{137, 3};
inline constexpr CrosspointField kAnalogOutput{138, 0};
inline constexpr CrosspointField kSdi1Output{138, 1};
inline constexpr CrosspointField kSdi2Output{138, 2};
inline constexpr CrosspointField kMixerForeground{139, 0};
inline constexpr CrosspointField kMixerForegroundKey{139, 1};
inline constexpr CrosspointField kMixerBackground{139, 2};
inline constexpr CrosspointField kMixerBackgroundKey{139, 3};
inline constexpr CrosspointField kColourStage2Input{140, 2};
inline constexpr CrosspointField kHdmiOutput{141, 2};

// The sources the output path knows, by the numbers the fields hold.
enum class Source : std::uint8_t {
  None = 0,
  ColourStage1YCbCr = 5,
  Converter = 6,
  CompressedStage = 7,
  FrameStoreYCbCr = 8,
  DualLink = 11,
  ColourStage1Key = 14,
  KeyStoreYCbCr = 15,
  ColourStage2YCbCr = 16,
  ColourStage2Key = 17,
  Mixer = 18,
  Lut = 132,
  ColourStage1Rgb = 133,
  FrameStoreRgb = 136,
  KeyStoreRgb = 143,
  ColourStage2Rgb = 144,
};

// The source a field value names; empty for a number the board's output path has no source of.
std::optional<Source> SourceOfNumber(std::uint32_t number);

// "the frame store (YCbCr)", "the LUT", ...
std::string_view SourceName(Source source);

}  // namespace orvik::outputpath
