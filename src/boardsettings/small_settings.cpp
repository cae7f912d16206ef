// The settings with a plain value: the default audio level, the two output timing offsets, and
// whether a board offers RGB frame buffers.
#include "boardsettings/catalogue.h"
#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"
#include "cardmodel/capabilities.h"

namespace {

constexpr TextValueEntry kAudioLevelDefault{"Gain @ 6 dB", 0};

}  // namespace

bool CVexoCard2::GetDefaultAudioLevel(std::uint32_t* index, TextValueRecord* record) {
  if (!CatalogueAnswerReady(index, record, TextValueEntry{kNotAValidBoardID, 0})) return false;
  FillRecord(*record, kAudioLevelDefault);
  return true;
}

// ---- output timing ----

// The upper half of the output timing register is the vertical timing, the lower half the
// horizontal; the record keeps what the card took (after clamping), not what was asked.
bool CVexoCard2::SetTimingUpper(std::int32_t offset) {
  if (!RequireOpen()) return false;
  if (!SetVerticalTiming(offset)) return false;
  std::int32_t current = 0;
  GetVerticalTiming(current);
  settings.timingUpper = current;
  return true;
}

bool CVexoCard2::SetTimingLower(std::int32_t offset) {
  if (!RequireOpen()) return false;
  if (!SetHorizontalTiming(offset)) return false;
  std::int32_t current = 0;
  GetHorizontalTiming(current);
  settings.timingLower = current;
  return true;
}

bool CVexoCard2::SupportsRGBFrameBuffers() const noexcept {
  return BoardHasRGBFrameBuffers(identity.boardID);
}
