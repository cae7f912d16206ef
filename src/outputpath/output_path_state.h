// What the output path is computed from: the board's routing, the state of its stages and the
// frames they read, taken from the board as any reader sees it (registers and one DMA a frame).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "colour_space.h"
#include "crosspoint.h"
#include "frame_store_view.h"

class CVexoCard;

namespace orvik::outputpath {

inline constexpr std::uint32_t kFirstRoutingRegister = 136;
inline constexpr std::uint32_t kRoutingRegisterCount = 6;  // 136 to 141
inline constexpr std::size_t kLutEntries = 1024;

struct OutputPathState {
  std::uint32_t boardID = 0;
  // The boards whose second output is HDMI (BoardSecondOutputIsHDMI) feed it from field 141.2;
  // the others put out SDI2, fed by 138.2.
  bool hdmiBoard = false;
  std::array<std::uint32_t, kRoutingRegisterCount> routing{};
  // The primary video format's code (0 when the registers form none) and its standard.
  std::uint32_t videoFormat = 0;
  std::uint32_t standard = 0;
  bool progressive = false;
  ColourSpace colourSpace;
  // Channel 1 (the picture) and channel 2 (the keyer's key image), each with its frame on output.
  FrameStoreLayout channel1;
  std::uint32_t channel1Frame = 0;
  FrameStoreLayout channel2;
  std::uint32_t channel2Frame = 0;
  // Register 68 bits 17-18: the colour-correction LUT is switched in.
  bool lutOn = false;
  // The three tables the LUT holds, as the board took them from its LUT words (registers 512 to
  // 2047); read only when a routing field names the LUT. Red, green, blue.
  std::optional<std::array<std::array<std::uint16_t, kLutEntries>, 3>> lut;
  // Register 11: the mixer's level, 0-65535.
  std::uint32_t mixLevel = 0;
  // Register 131, the converter's selections.
  std::uint32_t converterMode = 0;

  std::uint32_t FieldValue(const CrosspointField& field) const {
    return (routing[field.reg - kFirstRoutingRegister] & field.Mask()) >> field.Shift();
  }
  bool RoutingNames(std::uint32_t source) const;
};

// The board's state, or empty with the reason when a register cannot be read.
std::optional<OutputPathState> ReadOutputPathState(CVexoCard& card, std::string& failure);

// The LUT words (1536, as registers 512 on read them) as the board's three tables.
std::array<std::array<std::uint16_t, kLutEntries>, 3> LutTablesOfWords(
    const std::array<std::uint32_t, 3 * kLutEntries / 2>& words);

// The frame `frame` of a channel as stored, the whole raster, in one DMA from the card.
bool ReadChannelFrame(CVexoCard& card, std::uint32_t frame, const FrameStoreLayout& layout,
                      std::vector<std::byte>& bytes, std::string& failure);

}  // namespace orvik::outputpath
