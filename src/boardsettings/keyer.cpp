// The keyer: key mode, key source and key level, and the mixer that lays a key image held in
// channel 2's frame 0 over the channel-1 picture. Turning it on or off changes the routing.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <span>

#include "boardsettings/catalogue.h"
#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"
#include "cardmodel/capabilities.h"
#include "cardmodel/video_codes.h"

namespace {

constexpr std::uint32_t kKeyImageDmaEngine = 7;
constexpr std::uint32_t kKeyImageChannel = 2;
constexpr std::uint32_t kKeyImageFrame = 0;
constexpr std::uint32_t kKeyImageBytesPerPixel = 4;
constexpr std::uint32_t kDefaultKeyImageFormat = 2;

// Mixer registers: field of register 9 or 10, and the value it takes.
constexpr RegisterField kMixerOutputSelect{9, 0x3F, 0};
constexpr RegisterField kMixerFrontSelect{9, 0x300, 8};
constexpr RegisterField kKeyModeField{9, 0x300000, 20};
constexpr RegisterField kKeySourceField{9, 0xC00000, 22};
constexpr RegisterField kKeyerOnField{9, 0x3000000, 24};
constexpr std::array<RegisterField, 4> kMixerSelections{
    RegisterField{10, 0xF, 0}, RegisterField{10, 0xF0, 4}, RegisterField{10, 0xF00, 8},
    RegisterField{10, 0xF000, 12}};
// Register 11: the mix level, 65536 for a keyer that lets the picture through unmixed.
constexpr std::uint32_t kKeyLevelRegister = 11;
constexpr std::uint32_t kMixPassThrough = 0x10000;
// 100 % maps just short of full scale: the product is taken in single precision and truncated.
constexpr float kKeyLevelScale = 655.35f;
constexpr float kKeyLevelMaximum = 100.0f;

// Register 9 bits 0-5 by selector 0, 1, 2; bits 8-9 by selector (0 is never written).
constexpr std::array<std::uint32_t, 3> kOutputSelectBySelector{5, 9, 1};
constexpr std::array<std::uint32_t, 3> kFrontSelectBySelector{0, 1, 2};
constexpr std::uint32_t kSelectorPlain = 0;
constexpr std::uint32_t kSelectorKeyed = 2;
// Key mode and key source have three choices each; another stored index is not written.
constexpr std::uint32_t kKeyChoices = 3;

struct FieldValue {
  RegisterField field;
  std::uint32_t value;
};

std::uint32_t WithFields(std::uint32_t word, std::initializer_list<FieldValue> fields) {
  for (const FieldValue& f : fields) {
    word = (word & ~f.field.mask) | ((f.value << f.field.shift) & f.field.mask);
  }
  return word;
}

// The mix level in register 11 units: the product is taken in single precision and truncated,
// so 100 % gives 65534. A stored level outside 0-100 (or not a number) is held to the range.
std::uint32_t MixLevelOf(float percent) {
  if (!(percent > 0.0f)) return 0;
  const float level = std::min(percent, kKeyLevelMaximum);
  return static_cast<std::uint32_t>(level * kKeyLevelScale);
}

// What the page offers before a board's keyer is used, and for boards without one.
constexpr TextEntry kKeyModeDefaultKeyer{"Pre-Mult Alpha"};
constexpr std::uint32_t kKeyModeDefaultKeyerIndex = 1;
constexpr TextEntry kKeySourceDefaultKeyer{"Full Image"};
constexpr TextEntry kNoKeyer{"None"};

}  // namespace

std::uint32_t CVexoCard2::GetNumKeyModes() {
  if (!RequireOpen()) return 0;
  return hasKeyer ? kKeyChoices : 0;
}

bool CVexoCard2::GetDefaultKeyMode(std::uint32_t* index, TextRecord* record) {
  if (!CatalogueAnswerReady(index, record, TextEntry{kNotAValidBoardID})) return false;
  if (hasKeyer) *index = kKeyModeDefaultKeyerIndex;
  FillRecord(*record, hasKeyer ? kKeyModeDefaultKeyer : kNoKeyer);
  return true;
}

bool CVexoCard2::GetDefaultKeySource(std::uint32_t* index, TextRecord* record) {
  if (!CatalogueAnswerReady(index, record, TextEntry{kNotAValidBoardID})) return false;
  FillRecord(*record, hasKeyer ? kKeySourceDefaultKeyer : kNoKeyer);
  return true;
}

bool CVexoCard2::SetKeyMode(std::uint32_t index) {
  if (!RequireOpen()) return false;
  if (!hasKeyer || index >= GetNumKeyModes()) return true;
  settings.keyModeIndex = index;
  // Boards without mixer registers keep the choice for the keyer's own operation.
  if (!hasMixerRegisters) return true;
  WriteRegister(kKeyModeField.registerNumber, index, kKeyModeField.mask, kKeyModeField.shift);
  return true;
}

bool CVexoCard2::SetKeySource(std::uint32_t index) {
  if (!RequireOpen()) return false;
  if (!hasKeyer || index >= GetNumKeyModes()) return true;
  settings.keySourceIndex = index;
  if (!hasMixerRegisters) return true;
  WriteRegister(kKeySourceField.registerNumber, index, kKeySourceField.mask, kKeySourceField.shift);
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

bool CVexoCard2::SetKeyer(bool enable, const std::uint32_t* keyImage, std::uint32_t width,
                          std::uint32_t height, std::uint32_t keyImageFormat,
                          std::uint32_t keyImageFlags) {
  if (!RequireOpen()) return false;
  // The address a stored record carries is no image of this process: never read through it.
  const std::uint64_t address = reinterpret_cast<std::uintptr_t>(keyImage);
  if (keyImage != nullptr && address == settings.keyImageAddress &&
      !IsOwnKeyImageAddress(address)) {
    keyImage = nullptr;
  }

  const std::uint32_t board = ResolveBoardID(identity.boardID, kPurposeCatalogue);
  const std::uint32_t formatCode = settings.videoFormat.formatCode;
  const bool keyerBoard = BoardHasKeyer(board);
  const bool twoK = keyerBoard && Is1080pHighRateFormat(formatCode);

  const auto storeImage = [&] {
    if (keyImage != nullptr) {
      settings.keyImageHeight = height;
      settings.keyImageAddress = address;
      settings.keyImageFormat = keyImageFormat;
      settings.keyImageWidth = width;
      settings.keyImageFlags = keyImageFlags;
      keyImageAddressStoredByKeyer = address;
    } else {
      settings.keyImageAddress = 0;
      settings.keyImageWidth = 0;
      settings.keyImageHeight = 0;
      settings.keyImageFormat = kDefaultKeyImageFormat;
      settings.keyImageFlags = 0;
    }
  };

  if (enable && hasKeyer) {
    storeImage();
    if (keyImage != nullptr) {
      SetChannel2ControlBit7(0);
    } else if (!twoK) {
      SetChannel2ControlBit7(1);
    }
    if (hasMixerRegisters) {
      std::uint32_t mixer = 0;
      if (GetRegister9(mixer)) {
        const std::uint32_t mode = settings.keyModeIndex;
        const std::uint32_t source = settings.keySourceIndex;
        if (mode < kKeyChoices) mixer = WithFields(mixer, {{kKeyModeField, mode}});
        if (source < kKeyChoices) mixer = WithFields(mixer, {{kKeySourceField, source}});
        SetRegister9(WithFields(mixer, {{kKeyerOnField, 1}}));
      }
    }
    const float level = settings.keyLevel;
    SetRegister11(MixLevelOf(level));
    settings.keyerEnabled = 1;

    const std::uint64_t imageBytes = std::uint64_t{width} * height * kKeyImageBytesPerPixel;
    if (keyImage != nullptr) {
      SetFrameBufferFormat(kKeyImageChannel, keyImageFormat, /*keepBitfile=*/false);
      SetChannelControlBit10(kKeyImageChannel, keyImageFlags);
      SetChannelControlBit12(kKeyImageChannel, 0);
      // A size no transfer can carry is not sent at all; the transfer only reads the image.
      if (imageBytes <= std::numeric_limits<std::uint32_t>::max()) {
        DmaTransfer(kKeyImageDmaEngine, /*toHost=*/false, kKeyImageFrame,
                    const_cast<std::uint32_t*>(keyImage), 0, static_cast<std::uint32_t>(imageBytes),
                    /*synchronous=*/true);
      }
      SetOutputFrame(kKeyImageChannel, kKeyImageFrame);
    }
    if (hasMixerRegisters) RefreshOutputRouting();
    return true;
  }

  if (!hasKeyer) return Fail(kCouldNotTurnOffCCMode);
  settings.keyerEnabled = 0;
  storeImage();
  if (!twoK) SetChannel2ControlBit7(1);
  if (hasMixerRegisters) {
    RefreshOutputRouting();
    return true;
  }
  std::uint32_t selections = 0;
  if (GetRegister10(selections)) {
    SetRegister10(WithFields(selections, {{kMixerSelections[0], 0},
                                          {kMixerSelections[2], 0},
                                          {kMixerSelections[1], 1},
                                          {kMixerSelections[3], 1}}));
  }
  std::uint32_t mixer = 0;
  if (GetRegister9(mixer)) {
    SetRegister9(
        WithFields(mixer, {{kMixerOutputSelect, kOutputSelectBySelector[kSelectorPlain]}}));
  }
  SetRegister11(kMixPassThrough);
  return true;
}

bool CVexoCard2::SetKeyOption(bool option) {
  if (!RequireOpen()) return false;
  if (!hasKeyer) return true;
  settings.keyOption = option ? 1 : 0;
  if (settings.keyerEnabled == 0) return true;
  if (hasMixerRegisters) {
    RefreshOutputRouting();
    return true;
  }
  std::uint32_t selections = 0;
  if (GetRegister10(selections)) {
    SetRegister10(WithFields(selections, {{kMixerSelections[0], option ? 2u : 1u},
                                          {kMixerSelections[2], 1},
                                          {kMixerSelections[1], option ? 1u : 2u},
                                          {kMixerSelections[3], option ? 1u : 5u}}));
  }
  std::uint32_t mixer = 0;
  if (GetRegister9(mixer)) {
    SetRegister9(WithFields(mixer, {{kMixerOutputSelect, kOutputSelectBySelector[kSelectorKeyed]},
                                    {kMixerFrontSelect, kFrontSelectBySelector[kSelectorKeyed]}}));
  }
  return true;
}
