// The card inputs that can feed the card at the current primary format: the SDI inputs (and HDMI
// on the HDMI boards), doubled into "- Primary" and "- Secondary" variants while the converter sits
// on the input side, and the analog inputs of the SD formats.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "boardsettings/catalogue.h"

// Input codes, value 1 of a video input entry (value 2 is the NTSC-J flag).
enum VideoInputCode : std::uint32_t {
  kInputSDI1 = 0,
  kInputSDI2 = 1,
  kInputDualLinkSDI = 2,
  kInputComposite = 3,
  kInputSVideo = 4,
  kInputComponentBetacam = 5,
  kInputComponentSMPTE = 6,
  kInputHDMI = 7,
};

struct VideoInputState {
  std::uint32_t boardID = 0;  // the board's own ID: names the first SDI input
  std::uint32_t catalogueBoardID = 0;
  std::uint32_t primaryCode = 0;
  std::uint32_t converterFormatIndex = 0;
};

// "Single Link SDI 1" on the boards with two numbered SDI inputs, else "Single Link SDI".
std::string_view FirstSDIInputName(std::uint32_t boardID) noexcept;
// Whether the chosen converter entry is an input-side one, by its position in the board's
// converter list at the primary format.
bool ConverterOnInput(const VideoInputState& state) noexcept;
std::vector<TextTwoValuesEntry> VideoInputList(const VideoInputState& state);

inline constexpr TextTwoValuesEntry kVideoInputNotOffered{"Not a Valid Input.", 0, 0};
