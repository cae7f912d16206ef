// The RGB level: full-range (CGR) or SMPTE-range RGB, set in the card's colour-space converter.
#include <array>

#include "boardsettings/catalogue.h"
#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"

namespace {

// Index 0, CGR, is both the default and the fallback entry that GetRGBLevelInfo hands to
// DescribeEntry; the value of the chosen entry is what ApplyRGBRange receives.
constexpr std::array<TextValueEntry, 2> kRGBLevels{{
    {"CGR", 0},
    {"SMPTE", 1},
}};

}  // namespace

std::uint32_t CVexoCard2::GetNumRGBLevels() {
  if (!RequireOpen()) return 0;
  return static_cast<std::uint32_t>(kRGBLevels.size());
}

bool CVexoCard2::GetRGBLevelInfo(std::uint32_t index, TextValueRecord* record) {
  if (!CatalogueAnswerReady(record, kRGBLevels[0])) return false;
  if (!DescribeEntry<TextValueRecord, TextValueEntry>(kRGBLevels, index, *record, kRGBLevels[0])) {
    Fail(kRGBLevelFormatNotFound);
  }
  return true;
}

bool CVexoCard2::GetDefaultRGBLevel(std::uint32_t* index, TextValueRecord* record) {
  if (index == nullptr || record == nullptr) return Fail(kBoardNotOpened);
  *index = 0;
  FillRecord(*record, kRGBLevels[0]);
  // The index and record are filled with CGR before the open check, so a caller gets them even
  // when this returns false.
  return RequireOpen();
}

bool CVexoCard2::SetRGBLevel(std::uint32_t index) {
  if (!RequireOpen()) return false;
  // The range check comes first, so GetRGBLevelInfo's not-found path, which still returns true, is
  // never reached from here.
  if (index >= GetNumRGBLevels()) return Fail(kRGBLevelFormatNotFound);
  TextValueRecord level{};
  if (!GetRGBLevelInfo(index, &level)) return false;
  ApplyRGBRange(level.value);
  settings.rgbLevel = level;
  settings.rgbLevelIndex = index;
  return true;
}
