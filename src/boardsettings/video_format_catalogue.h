// The one table of video formats the settings layer knows, and which run of it each board offers.
#pragma once

#include <array>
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

// The rows in catalogue order. Other catalogues take their format texts from here.
inline constexpr std::array<VideoFormatEntry, 26> kVideoFormatRows{{
    {"2048x1080 @ 24.00p", 14, 0, 24000, 1000, 2048, 1080, 2048, 1080, 1, 1},
    {"2048x1080 @ 23.976p", 13, 0, 24000, 1001, 2048, 1080, 2048, 1080, 1, 1},
    {"2048x1080 @ 24.00sF", 16, 0, 24000, 1000, 2048, 1080, 2048, 1080, 1, 1},
    {"2048x1080 @ 23.976sF", 15, 0, 24000, 1001, 2048, 1080, 2048, 1080, 1, 1},
    {"1920x1080 @ 60.00p", 20, 0, 60000, 1000, 1920, 1080, 1920, 1080, 1, 1},
    {"1920x1080 @ 59.94p", 19, 0, 60000, 1001, 1920, 1080, 1920, 1080, 1, 1},
    {"1920x1080 @ 50.00p", 18, 0, 50000, 1000, 1920, 1080, 1920, 1080, 1, 1},
    {"1920x1080 @ 30.00p", 9, 0, 30000, 1000, 1920, 1080, 1920, 1080, 1, 1},
    {"1920x1080 @ 29.97p", 8, 0, 30000, 1001, 1920, 1080, 1920, 1080, 1, 1},
    {"1920x1080 @ 25.00p", 10, 0, 25000, 1000, 1920, 1080, 1920, 1080, 1, 1},
    {"1920x1080 @ 24.00p", 12, 0, 24000, 1000, 1920, 1080, 1920, 1080, 1, 1},
    {"1920x1080 @ 23.976p", 11, 0, 24000, 1001, 1920, 1080, 1920, 1080, 1, 1},
    {"1920x1080 @ 30.00i", 3, 2, 30000, 1000, 1920, 1080, 1920, 1080, 1, 1},
    {"1920x1080 @ 29.97i", 2, 2, 30000, 1001, 1920, 1080, 1920, 1080, 1, 1},
    {"1920x1080 @ 25.00i", 1, 2, 25000, 1000, 1920, 1080, 1920, 1080, 1, 1},
    {"1920x1080 @ 30.00sF", 3, 0, 30000, 1000, 1920, 1080, 1920, 1080, 1, 1},
    {"1920x1080 @ 29.97sF", 2, 0, 30000, 1001, 1920, 1080, 1920, 1080, 1, 1},
    {"1920x1080 @ 25.00sF", 1, 0, 25000, 1000, 1920, 1080, 1920, 1080, 1, 1},
    {"1920x1080 @ 24.00sF", 7, 0, 24000, 1000, 1920, 1080, 1920, 1080, 1, 1},
    {"1920x1080 @ 23.976sF", 6, 0, 24000, 1001, 1920, 1080, 1920, 1080, 1, 1},
    {"1280x720 @ 60.00p", 5, 0, 60000, 1000, 1280, 720, 1280, 720, 1, 1},
    {"1280x720 @ 59.94p", 4, 0, 60000, 1001, 1280, 720, 1280, 720, 1, 1},
    {"1280x720 @ 50.00p", 17, 0, 50000, 1000, 1280, 720, 1280, 720, 1, 1},
    {"720x576 @ 25.00i", 33, 2, 25000, 1000, 720, 576, 720, 576, 768, 720},
    {"720x486 @ 29.97i", 32, 1, 30000, 1001, 720, 486, 720, 486, 648, 720},
    {"720x480 @ 29.97i", 32, 1, 30000, 1001, 720, 480, 720, 486, 640, 720},
}};

// The text of the first row with a format code: for a code with an interlaced and a
// segmented-frame row, the interlaced one, which is what the converters offer.
constexpr std::string_view VideoFormatTextOfCode(std::uint32_t formatCode) {
  for (const VideoFormatEntry& row : kVideoFormatRows) {
    if (row.formatCode == formatCode) return row.text;
  }
  return {};
}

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
