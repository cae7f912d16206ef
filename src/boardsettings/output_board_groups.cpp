/*
 * Sorts board IDs into the output catalogue families by a linear search of a fixed table, where
 * unlisted IDs fall to kOther. BoardHasHDMIOutput does not use the table: it tests two IDs
 * directly. One of them, 0x10266400, is also in the keyer group, so a board can be both keyer and
 * HDMI.
 */
#include "boardsettings/output_board_groups.h"

#include <algorithm>
#include <array>

namespace {

struct GroupRow {
  std::uint32_t boardID;
  OutputBoardGroup group;
};

constexpr std::array kGroupTable{
    GroupRow{0x10174700, OutputBoardGroup::kKeyer},
    GroupRow{0x10196500, OutputBoardGroup::kKeyer},
    GroupRow{0x10266400, OutputBoardGroup::kKeyer},
    GroupRow{0x10184500, OutputBoardGroup::kConverter},
    GroupRow{0x10280300, OutputBoardGroup::kBoard10280300},
    GroupRow{0x10128600, OutputBoardGroup::kDualLink},
    GroupRow{0x10148300, OutputBoardGroup::kDualLink},
    GroupRow{0x10152100, OutputBoardGroup::kDualLink},
    GroupRow{0x10156100, OutputBoardGroup::kDualLink},
    GroupRow{0x10160100, OutputBoardGroup::kDualLink},
    GroupRow{0x10160200, OutputBoardGroup::kDualLink},
    GroupRow{0x10183400, OutputBoardGroup::kBoard10183400},
};

}  // namespace

OutputBoardGroup OutputBoardGroupOf(std::uint32_t catalogueBoardID) noexcept {
  const auto* row = std::find_if(kGroupTable.begin(), kGroupTable.end(),
                                 [&](const GroupRow& r) { return r.boardID == catalogueBoardID; });
  // Each ID appears once in the table, so the first match is the only one.
  return row == kGroupTable.end() ? OutputBoardGroup::kOther : row->group;
}

bool BoardHasHDMIOutput(std::uint32_t boardID) noexcept {
  return boardID == 0x10266400 || boardID == 0x10280300;
}
