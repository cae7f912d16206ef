// The settings with short fixed catalogues or a plain value: keyer, video limit, RGB level, the
// defaults of reference and audio level, and the two output timing offsets.
#include <array>

#include "boardsettings/catalogue.h"
#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"

namespace {

constexpr std::uint32_t kKeyChoices = 3;

// Register 9 selects the mixer's key mode and key source; register 11 holds the key level.
constexpr std::uint32_t kMixerRegister = 9;
constexpr std::uint32_t kKeyModeMask = 0x300000;
constexpr std::uint32_t kKeyModeShift = 20;
constexpr std::uint32_t kKeySourceMask = 0xC00000;
constexpr std::uint32_t kKeySourceShift = 22;
constexpr std::uint32_t kKeyLevelRegister = 11;
// 100 % maps just short of full scale: the product is taken in single precision and truncated.
constexpr float kKeyLevelScale = 655.35f;

constexpr std::array<TextValueEntry, 3> kVideoLimits{{
    {"All Values", 1},
    {"Legal SDI", 0},
    {"Legal Broadcast", 2},
}};

constexpr std::array<TextValueEntry, 2> kRGBLevels{{
    {"CGR", 0},
    {"SMPTE", 1},
}};

constexpr TextEntry kKeyModeDefaultKeyer{"Pre-Mult Alpha"};
constexpr std::uint32_t kKeyModeDefaultKeyerIndex = 1;
constexpr TextEntry kKeySourceDefaultKeyer{"Full Image"};
constexpr TextEntry kNoKeyer{"None"};
constexpr TextValueEntry kReferenceDefault{"Free Run", 3};
constexpr TextValueEntry kAudioLevelDefault{"Gain @ 6 dB", 0};

}  // namespace

// ---- keyer ----

std::uint32_t CVexoCard2::GetNumKeyModes() {
  if (!RequireOpen()) return 0;
  return hasKeyer ? kKeyChoices : 0;
}

bool CVexoCard2::GetDefaultKeyMode(std::uint32_t* index, TextRecord* record) {
  if (index == nullptr || record == nullptr) return Fail(kBoardNotOpened);
  *index = 0;
  if (!RequireOpen()) {
    FillRecord(*record, TextEntry{kNotAValidBoardID});
    return false;
  }
  if (hasKeyer) *index = kKeyModeDefaultKeyerIndex;
  FillRecord(*record, hasKeyer ? kKeyModeDefaultKeyer : kNoKeyer);
  return true;
}

bool CVexoCard2::GetDefaultKeySource(std::uint32_t* index, TextRecord* record) {
  if (index == nullptr || record == nullptr) return Fail(kBoardNotOpened);
  *index = 0;
  if (!RequireOpen()) {
    FillRecord(*record, TextEntry{kNotAValidBoardID});
    return false;
  }
  FillRecord(*record, hasKeyer ? kKeySourceDefaultKeyer : kNoKeyer);
  return true;
}

bool CVexoCard2::SetKeyMode(std::uint32_t index) {
  if (!RequireOpen()) return false;
  if (!hasKeyer || index >= GetNumKeyModes()) return true;
  settings.keyModeIndex = index;
  // Boards without mixer registers keep the choice for the keyer's own operation.
  if (!hasMixerRegisters) return true;
  WriteRegister(kMixerRegister, index, kKeyModeMask, kKeyModeShift);
  return true;
}

bool CVexoCard2::SetKeySource(std::uint32_t index) {
  if (!RequireOpen()) return false;
  if (!hasKeyer || index >= GetNumKeyModes()) return true;
  settings.keySourceIndex = index;
  if (!hasMixerRegisters) return true;
  WriteRegister(kMixerRegister, index, kKeySourceMask, kKeySourceShift);
  return true;
}

bool CVexoCard2::SetKeyLevel(float level) {
  if (!RequireOpen()) return false;
  // Written so that a NaN is out of range too.
  const bool inRange = level >= 0.0f && level <= 100.0f;
  if (!hasKeyer || !inRange) return true;
  settings.keyLevel = level;
  if (settings.keyerEnabled != 0) {
    const float scaled = level * kKeyLevelScale;
    WriteRegister(kKeyLevelRegister, static_cast<std::uint32_t>(scaled));
  }
  return true;
}

// ---- video limit and RGB level ----

std::uint32_t CVexoCard2::GetNumVideoLimits() {
  if (!RequireOpen()) return 0;
  return static_cast<std::uint32_t>(kVideoLimits.size());
}

bool CVexoCard2::GetVideoLimitInfo(std::uint32_t index, TextValueRecord* record) {
  if (record == nullptr) return Fail(kBoardNotOpened);
  if (!RequireOpen()) {
    FillRecord(*record, TextValueEntry{kNotAValidBoardID, kVideoLimits[0].value});
    return false;
  }
  // An unknown index still answers with the first entry, and succeeds.
  if (!DescribeEntry<TextValueRecord, TextValueEntry>(kVideoLimits, index, *record,
                                                      kVideoLimits[0])) {
    Fail(kVideoLimitFormatNotFound);
  }
  return true;
}

bool CVexoCard2::GetDefaultVideoLimit(std::uint32_t* index, TextValueRecord* record) {
  if (index == nullptr || record == nullptr) return Fail(kBoardNotOpened);
  *index = 0;
  if (!RequireOpen()) {
    FillRecord(*record, TextValueEntry{kNotAValidBoardID, kVideoLimits[0].value});
    return false;
  }
  FillRecord(*record, kVideoLimits[0]);
  return true;
}

std::uint32_t CVexoCard2::GetNumRGBLevels() {
  if (!RequireOpen()) return 0;
  return static_cast<std::uint32_t>(kRGBLevels.size());
}

bool CVexoCard2::GetRGBLevelInfo(std::uint32_t index, TextValueRecord* record) {
  if (record == nullptr) return Fail(kBoardNotOpened);
  if (!RequireOpen()) {
    FillRecord(*record, kRGBLevels[0]);
    return false;
  }
  if (!DescribeEntry<TextValueRecord, TextValueEntry>(kRGBLevels, index, *record,
                                                      kRGBLevels[0])) {
    Fail(kRGBLevelFormatNotFound);
  }
  return true;
}

bool CVexoCard2::GetDefaultRGBLevel(std::uint32_t* index, TextValueRecord* record) {
  if (index == nullptr || record == nullptr) return Fail(kBoardNotOpened);
  *index = 0;
  FillRecord(*record, kRGBLevels[0]);
  return RequireOpen();
}

// ---- reference and audio level defaults ----

bool CVexoCard2::GetDefaultReference(std::uint32_t* index, TextValueRecord* record) {
  if (index == nullptr || record == nullptr) return Fail(kBoardNotOpened);
  *index = 0;
  if (!RequireOpen()) {
    FillRecord(*record, TextValueEntry{kNotAValidBoardID, 0});
    return false;
  }
  FillRecord(*record, kReferenceDefault);
  return true;
}

bool CVexoCard2::GetDefaultAudioLevel(std::uint32_t* index, TextValueRecord* record) {
  if (index == nullptr || record == nullptr) return Fail(kBoardNotOpened);
  *index = 0;
  if (!RequireOpen()) {
    FillRecord(*record, TextValueEntry{kNotAValidBoardID, 0});
    return false;
  }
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
  return identity.boardID != 0x10244800 && identity.boardID != 0x10280300;
}
