#include "card/timing_limits.h"

#include <array>

#include "cardmodel/capabilities.h"
#include "cardmodel/video_codes.h"

namespace {

struct FormatRange {
  std::uint32_t first = 1;
  std::uint32_t last = 0;  // empty by default
};

struct LimitsRow {
  std::array<FormatRange, 3> formats;
  TimingLimits limits;
};

constexpr bool InRanges(const std::array<FormatRange, 3>& ranges, std::uint32_t format) {
  for (const FormatRange& r : ranges)
    if (format >= r.first && format <= r.last) return true;
  return false;
}

// The general table: every board of type 2 or 4, and the TARSA A1 boards of any type.
constexpr std::array kGeneralLimits = {
    LimitsRow{{{{1, 3}, {6, 16}, {18, 20}}}, {1904, 0, 2192, 1123, 1, 1124}},
    LimitsRow{{{{4, 5}, {17, 17}, {21, 21}}}, {1263, 0, 1648, 745, 1, 746}},
    LimitsRow{{{{32, 32}}}, {1440, 0, 1715, 525, 1, 525}},
    LimitsRow{{{{33, 33}}}, {1440, 0, 1727, 623, 1, 625}},
    LimitsRow{{{{64, 68}}}, {2204, 0, 2304, 1978, 1, 2048}},
};

// TARSA A3 counts its timing from a different reference point.
constexpr std::array kLimitsOf10184500 = {
    LimitsRow{{{{1, 1}}}, {2392, 0, 2960, 1, 0, 1124}},
    LimitsRow{{{{2, 3}, {6, 16}, {18, 20}}}, {1975, 0, 2192, 1, 0, 1124}},
    LimitsRow{{{{4, 5}, {17, 17}}}, {1393, 0, 1648, 6, 1, 746}},
    LimitsRow{{{{32, 32}}}, {1626, 0, 1715, 266, 1, 525}},
    LimitsRow{{{{33, 33}}}, {1617, 0, 1727, 313, 1, 625}},
};

// TARSA A2 is standard definition only: 625 lines, or 525 for everything else.
constexpr TimingLimits k10183400At625{1592, 0, 1727, 313, 1, 625};
constexpr TimingLimits k10183400At525{1600, 0, 1715, 266, 1, 525};

// Boards off the local driver families take whole-register timing.
constexpr TimingLimits kRemote10207701{4096, 0, 12288, 2048, 0, 6144};
constexpr TimingLimits kRemoteOther{4096, 2048, 6144, 2048, 1024, 3072};

template <std::size_t N>
std::optional<TimingLimits> FromTable(const std::array<LimitsRow, N>& table, std::uint32_t format) {
  for (const LimitsRow& row : table)
    if (InRanges(row.formats, format)) return row.limits;
  return std::nullopt;
}

}  // namespace

std::optional<TimingLimits> TimingLimitsFor(std::uint32_t boardID, std::uint32_t boardType,
                                            std::uint32_t videoFormat) {
  const bool localFamily = boardType == 2 || boardType == 4;
  using namespace board_model;
  if (boardID == kTarsaA3) return FromTable(kLimitsOf10184500, videoFormat);
  if (boardID == kTarsaA2) return videoFormat == kFormat625 ? k10183400At625 : k10183400At525;
  if (localFamily || boardID == kTarsaA1 || boardID == kTarsaA1LT)
    return FromTable(kGeneralLimits, videoFormat);
  if (boardID == kTarsaC1) return kRemote10207701;
  if (boardID == kTarsaC3 || boardID == kVexoF1) return std::nullopt;
  return kRemoteOther;
}
