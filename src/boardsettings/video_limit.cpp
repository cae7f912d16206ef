// The video limit: which code values the converted frames may use. The card has no field for it;
// it is applied where frames are converted.
#include <array>

#include "boardsettings/catalogue.h"
#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"

namespace {

constexpr std::array<TextValueEntry, 3> kVideoLimits{{
    {"All Values", 1},
    {"Legal SDI", 0},
    {"Legal Broadcast", 2},
}};

}  // namespace

std::uint32_t CVexoCard2::GetNumVideoLimits() {
  if (!RequireOpen()) return 0;
  return static_cast<std::uint32_t>(kVideoLimits.size());
}

bool CVexoCard2::GetVideoLimitInfo(std::uint32_t index, TextValueRecord* record) {
  if (!CatalogueAnswerReady(record, TextValueEntry{kNotAValidBoardID, kVideoLimits[0].value}))
    return false;
  // An unknown index still answers with the first entry, and succeeds.
  if (!DescribeEntry<TextValueRecord, TextValueEntry>(kVideoLimits, index, *record,
                                                      kVideoLimits[0])) {
    Fail(kVideoLimitFormatNotFound);
  }
  return true;
}

bool CVexoCard2::GetDefaultVideoLimit(std::uint32_t* index, TextValueRecord* record) {
  if (!CatalogueAnswerReady(index, record,
                            TextValueEntry{kNotAValidBoardID, kVideoLimits[0].value}))
    return false;
  FillRecord(*record, kVideoLimits[0]);
  return true;
}

bool CVexoCard2::SetVideoLimit(std::uint32_t index) {
  if (!RequireOpen()) return false;
  if (index >= GetNumVideoLimits()) return Fail(kVideoLimitFormatNotFound);
  // The limit is applied where frames are converted; the card has no field for it.
  TextValueRecord limit{};
  if (!GetVideoLimitInfo(index, &limit)) return false;
  settings.videoLimit = limit;
  settings.videoLimitIndex = index;
  return true;
}
