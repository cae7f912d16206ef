/*
 * Reads from the card's registers everything the output path is computed from: the standard,
 * geometry, VANC and scan; the RGB level and LUT switch; the mixer level and converter register;
 * both channels' layouts and output frames; and the six routing words. The LUT's 1536 words are
 * read only when a routing field names the LUT, and are then unpacked into three tables.
 * ReadChannelFrame fetches a channel's whole stored frame in one synchronous DMA, sized from a
 * layout this state recorded.
 */
#include "output_path_state.h"

#include "card/channel_registers.h"
#include "card/vexo_card.h"
#include "cardmodel/capabilities.h"
#include "cardmodel/video_codes.h"

namespace orvik::outputpath {
namespace {

constexpr std::uint32_t kChannel1 = 1;
constexpr std::uint32_t kChannel2 = 2;
// Register 1 bit 24 follows the RGB level choice: 1 for SMPTE, 0 for CGR.
constexpr std::uint32_t kChannel1Control = 1;
constexpr std::uint32_t kRgbLevelMask = 0x1000000;
constexpr std::uint32_t kRgbLevelShift = 24;
constexpr std::uint32_t kColourCorrectionRegister = 68;
constexpr std::uint32_t kColourCorrectionMask = 0x60000;
constexpr std::uint32_t kColourCorrectionShift = 17;
constexpr std::uint32_t kMixLevelRegister = 11;
constexpr std::uint32_t kFirstLutRegister = 512;
constexpr std::uint32_t kConverterRegister = 131;
constexpr std::uint32_t kReadDmaEngine = 7;

// Fills one channel's format, output-frame number and orientation; control bit 10 set means
// bottom-up. The format is read first because the raster shape depends on it. A failed read
// returns false with the layout partly filled.
bool ReadLayout(CVexoCard& card, std::uint32_t channel, std::uint32_t standard,
                std::uint32_t geometry, bool vanc, bool tallVanc, FrameStoreLayout& layout,
                std::uint32_t& frame) {
  std::uint32_t orientation = 0;
  if (!card.GetFrameBufferFormat(channel, layout.frameBufferFormat) ||
      !card.GetOutputFrame(channel, frame) ||
      !card.ReadRegister(ChannelRegistersOf(channel).control, orientation, kControlBit10Mask,
                         kControlBit10Shift)) {
    return false;
  }
  layout.shape =
      RasterGeometry(standard, layout.frameBufferFormat, vanc, geometry == kGeometryWide, tallVanc);
  layout.bottomUp = orientation != 0;
  return true;
}

// Reverses the four bytes of a word, so 0x11223344 becomes 0x44332211.
std::uint32_t ByteReversed(std::uint32_t word) {
  return (word >> 24) | ((word >> 8) & 0xFF00) | ((word << 8) & 0xFF0000) | (word << 24);
}

}  // namespace

// Checks all 24 byte fields of the six routing words. A source above 255 can never match.
bool OutputPathState::RoutingNames(std::uint32_t source) const {
  for (const std::uint32_t value : routing) {
    for (std::uint32_t byte = 0; byte < 4; ++byte) {
      if (((value >> (8 * byte)) & 0xFF) == source) return true;
    }
  }
  return false;
}

std::array<std::array<std::uint16_t, kLutEntries>, 3> LutTablesOfWords(
    const std::array<std::uint32_t, 3 * kLutEntries / 2>& words) {
  // Each word holds two entries, entry 2m in bits 6-15 and entry 2m+1 in bits 22-31 of a value
  // whose bytes lie most significant first, so the register reads it byte-reversed. The words run
  // channel A, B, C; the plug-in loads a file's first block (red) into A, its third (blue) into B
  // and its second (green) into C, so the board's channels are red, blue, green.
  constexpr std::array<std::size_t, 3> kTableOfChannel{0, 2, 1};
  std::array<std::array<std::uint16_t, kLutEntries>, 3> tables{};
  // Channel k's words start at k * 512. Channel 1 holds the board's blue, so its words fill table
  // 2.
  for (std::size_t channel = 0; channel < 3; ++channel) {
    auto& table = tables[kTableOfChannel[channel]];
    for (std::size_t m = 0; m < kLutEntries / 2; ++m) {
      const std::uint32_t value = ByteReversed(words[channel * kLutEntries / 2 + m]);
      // For example, a byte-reversed value of 0x10001000 gives 64 for entry 2m and 64 for entry 2m
      // + 1.
      table[2 * m] = static_cast<std::uint16_t>((value >> 6) & 0x3FF);
      table[2 * m + 1] = static_cast<std::uint16_t>((value >> 22) & 0x3FF);
    }
  }
  return tables;
}

std::optional<OutputPathState> ReadOutputPathState(CVexoCard& card, std::string& failure) {
  OutputPathState state;
  state.boardID = card.GetBoardID();
  state.hdmiBoard = BoardSecondOutputIsHDMI(state.boardID);
  std::uint32_t geometry = 0;
  std::uint32_t rgbLevel = 0;
  std::uint32_t colourCorrection = 0;
  bool vanc = false;
  bool tallVanc = false;
  // The && chain stops at the first failed read and leaves later fields at their defaults. The
  // routing loop then runs only while every read has succeeded.
  bool readable = card.GetStandard(state.standard) && card.GetFrameGeometry(geometry) &&
                  card.GetEnableVANCData(vanc, &tallVanc) &&
                  card.IsProgressivePicture(state.progressive) &&
                  card.ReadRegister(kChannel1Control, rgbLevel, kRgbLevelMask, kRgbLevelShift) &&
                  card.ReadRegister(kColourCorrectionRegister, colourCorrection,
                                    kColourCorrectionMask, kColourCorrectionShift) &&
                  card.ReadRegister(kMixLevelRegister, state.mixLevel) &&
                  card.ReadRegister(kConverterRegister, state.converterMode) &&
                  ReadLayout(card, kChannel1, state.standard, geometry, vanc, tallVanc,
                             state.channel1, state.channel1Frame) &&
                  ReadLayout(card, kChannel2, state.standard, geometry, vanc, tallVanc,
                             state.channel2, state.channel2Frame);
  for (std::uint32_t i = 0; readable && i < kRoutingRegisterCount; ++i)
    readable = card.ReadRegister(kFirstRoutingRegister + i, state.routing[i]);
  // A board holding no known format still shows its connectors; the converter then names none.
  if (readable && !card.GetVideoFormat(state.videoFormat)) state.videoFormat = 0;
  if (!readable) {
    failure = "cannot read the board's routing, video format or frame stores";
    return std::nullopt;
  }
  // The matrix follows the standard. A set bit 24 means SMPTE RGB levels; a clear bit means CGR.
  state.colourSpace = {MatrixOfStandard(state.standard),
                       rgbLevel != 0 ? RgbRange::Smpte : RgbRange::Cgr};
  // Of the field's four values, only 1 sets lutOn; 0, 2 and 3 leave it false.
  state.lutOn = colourCorrection == 1;
  // When no field names the LUT, state.lut stays empty, so readers must check it before use.
  if (state.RoutingNames(static_cast<std::uint32_t>(Source::Lut))) {
    std::array<std::uint32_t, 3 * kLutEntries / 2> words{};
    for (std::uint32_t i = 0; i < words.size(); ++i) {
      if (!card.ReadRegister(kFirstLutRegister + i, words[i])) {
        failure = "cannot read the LUT's words (register " + std::to_string(kFirstLutRegister + i) +
                  ") from the board";
        return std::nullopt;
      }
    }
    state.lut = LutTablesOfWords(words);
  }
  return state;
}

bool ReadChannelFrame(CVexoCard& card, std::uint32_t frame, const FrameStoreLayout& layout,
                      std::vector<std::byte>& bytes, std::string& failure) {
  // The buffer is lines × wordsPerLine × 4 bytes, the whole stored raster that ReadFrameStore
  // checks against. For example, 1125 lines of 1280 words take 5,760,000 bytes. A zero size fails
  // here without any DMA.
  bytes.resize(std::size_t{layout.shape.lines} * layout.shape.wordsPerLine * 4);
  if (bytes.empty() ||
      !card.DmaTransfer(kReadDmaEngine, /*toHost=*/true, frame, bytes.data(), 0,
                        static_cast<std::uint32_t>(bytes.size()), /*synchronous=*/true)) {
    failure = "cannot read frame " + std::to_string(frame) + " from the board";
    return false;
  }
  return true;
}

}  // namespace orvik::outputpath
