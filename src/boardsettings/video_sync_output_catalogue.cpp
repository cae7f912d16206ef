// The video sync outputs: the card's sync can follow the primary picture or, on the boards that
// carry a second picture, that one. Only a record is kept; no register is written.
#include <array>

#include "boardsettings/catalogue.h"
#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"
#include "cardmodel/capabilities.h"

namespace {

constexpr std::array<TextEntry, 2> kVideoSyncOutputs{{{"Primary"}, {"Secondary (if present)"}}};
constexpr TextEntry kVideoSyncOutputNotOffered{"Not a Valid Video Sync Output."};

bool HasSecondSyncOutput(std::uint32_t catalogueBoardID) {
  return BoardHasSecondSyncOutput(catalogueBoardID);
}

}  // namespace

std::uint32_t CVexoCard2::GetNumVideoSyncOutputs() {
  // Even without a board there is the primary sync.
  if (!RequireOpen()) return 1;
  return HasSecondSyncOutput(CatalogueBoardID()) ? 2 : 1;
}

bool CVexoCard2::GetVideoSyncOutputInfo(std::uint32_t index, TextRecord* record) {
  if (!CatalogueAnswerReady(record, TextEntry{kNotAValidBoardID})) return false;
  return DescribeEntry<TextRecord, TextEntry>(kVideoSyncOutputs, index, *record,
                                              kVideoSyncOutputNotOffered);
}

bool CVexoCard2::GetDefaultVideoSyncOutput(std::uint32_t* index, TextRecord* record) {
  if (!CatalogueAnswerReady(index, record, TextEntry{kNotAValidBoardID})) return false;
  FillRecord(*record, kVideoSyncOutputs[0]);
  return true;
}

bool CVexoCard2::SetVideoSyncOutput(std::uint32_t index) {
  if (!RequireOpen()) return false;
  // A choice the board does not offer falls back to the primary sync.
  const std::uint32_t chosen = index < GetNumVideoSyncOutputs() ? index : 0;
  TextRecord text{};
  FillRecord(text, kVideoSyncOutputs[chosen]);
  settings.videoSyncOutput = text;
  settings.videoSyncOutputIndex = chosen;
  return true;
}
