// The one table of video formats the settings layer knows, and which run of it each board offers.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "boardsettings/settings_records.h"

struct VideoFormatEntry {
  std::string_view text;
  std::uint32_t formatCode;
  std::uint32_t scanKind;  // 0 progressive or segmented, 1 interlaced 525, 2 interlaced 1080/625
  std::uint32_t rateNumerator;
  std::uint32_t rateDenominator;
  std::uint32_t activeWidth;
  std::uint32_t activeLines;
  std::uint32_t rasterWidth;
  std::uint32_t rasterLines;
  std::uint32_t pixelAspectNumerator;
  std::uint32_t pixelAspectDenominator;
};

// All 26 rows, 1080-line 50/59.94/60p included.
std::span<const VideoFormatEntry> VideoFormatTable();
// Row 13, "1920x1080 @ 29.97i": the usual default and the values behind "Not a Valid Board ID.".
const VideoFormatEntry& DefaultHDVideoFormat();
// Row 24, "720x486 @ 29.97i": the default of the SD boards.
const VideoFormatEntry& DefaultSDVideoFormat();
// What an index outside a board's list describes as ("Unknown format").
const VideoFormatEntry& UnknownVideoFormat();

// A board's list: a run of the full sequence (all rows) or of the short sequence (the rows without
// 1080-line 50/59.94/60p), of which the first `offered` entries are listed to the user.
struct VideoFormatList {
  bool fullSequence = false;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t offered = 0;
};

// The list of a board ID (already resolved for catalogues).
VideoFormatList VideoFormatListForBoard(std::uint32_t boardID);
// Entry `index` of a board's list; null outside the list.
const VideoFormatEntry* VideoFormatInList(const VideoFormatList& list, std::uint32_t index);

void FillVideoFormatInfo(VideoFormatInfo& info, const VideoFormatEntry& entry);
