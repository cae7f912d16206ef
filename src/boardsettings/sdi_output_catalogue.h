// The two digital output connectors: SDI1 is always SDI; the second is SDI or, on the HDMI boards,
// HDMI. Each carries single link, dual link, one half of a video + key pair, or, while the board
// puts out a second picture, the primary or the secondary picture. The SDI2 choices follow the
// current SDI1 choice.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "boardsettings/catalogue.h"

// Output modes, the value of an SDI1/SDI2 entry.
enum SDIOutputMode : std::uint32_t {
  kSDISingleLink = 0,
  kSDIDualLink = 2,
  kSDIVideoKeyVideoFirst = 3,  // video on SDI1, key on SDI2
  kSDIVideoKeyKeyFirst = 4,    // key on SDI1, video on SDI2
  kSDIHDMI = 5,
};

// What the SDI catalogues depend on.
struct SDIOutputState {
  std::uint32_t boardID = 0;           // the board's own ID: decides HDMI
  std::uint32_t catalogueBoardID = 0;  // ResolveBoardID for the catalogue's purpose
  std::uint32_t primaryCode = 0;
  bool secondPicture = false;   // the dual state
  std::uint32_t sdi1Value = 0;  // the stored SDI1 choice
  std::string_view sdi1Text;
};

std::vector<TextValueEntry> SDI1OutputList(const SDIOutputState& state);
std::vector<TextValueEntry> SDI2OutputList(const SDIOutputState& state);
TextValueEntry DefaultSDI2Output(const SDIOutputState& state);
// What an index that is not offered describes as.
TextValueEntry SDIOutputNotOffered(std::uint32_t catalogueBoardID, bool secondConnector);
