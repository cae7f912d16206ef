// The output engine's two stored records, kept in the current user's registry under
// "Software\Orvik\TarsaDFPreview\": the manager's small record and one card output's full record.
// Both are byte layouts stored verbatim (little-endian, packed); every offset is checked below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "boardsettings/settings_records.h"

inline constexpr std::uint32_t kPreviewSettingsMagic = 0x12345780;
// "MagicNumberNI" and "MagicNumberNS" of a card output's record: the layout generation. A record
// written by any other generation (136, say) is discarded.
inline constexpr std::uint32_t kPreviewSettingsGeneration = 137;

inline constexpr char kPreviewRegistryKey[] = "Software\\Orvik\\TarsaDFPreview\\";
inline constexpr char kPreviewWndSubKey[] = "DF Preview Settings";
inline constexpr char kMagicNumberValue[] = "MagicNumber";
inline constexpr char kMagicNumberNIValue[] = "MagicNumberNI";
inline constexpr char kMagicNumberNSValue[] = "MagicNumberNS";
inline constexpr char kPreviewWndSettingsValue[] = "DFPreviewWndSettings";
inline constexpr char kTarsaPreviewSettingsValue[] = "TarsaPreviewSettings";

#pragma pack(push, 1)

// The manager's record ("DFPreviewWndSettings"). Only the saved selection carries behaviour; the
// window position and the flags are kept and written back as they are.
struct PreviewWndSettings {
  std::uint32_t magic;
  std::int32_t windowX;
  std::int32_t windowY;
  std::uint8_t reservedFlags[4];
  std::int32_t reserved;
  std::int32_t selectedCard;
};

inline constexpr int kCardChannels = 3;
inline constexpr std::size_t kColourBlockSize = 218;
inline constexpr std::size_t kLutFileNameChars = 2048;  // UTF-16 units, terminator included

// One card output's record ("TarsaPreviewSettings").
struct TarsaPreviewSettings {
  std::uint32_t magic;
  BoardIdentity identity;
  BoardSettings board;
  std::uint8_t reserved1[3];
  std::int32_t sdMatrix;
  std::int32_t hdMatrix;
  std::int32_t pixelChoice[kCardChannels];
  std::int32_t testPattern;
  std::int32_t rowBytes[kCardChannels];
  std::uint32_t pixelCode[kCardChannels];
  std::int32_t frameBufferFormat[kCardChannels];
  std::uint8_t outputEnabled;
  std::uint8_t autoResize;
  std::uint8_t reserved2;
  std::uint8_t sdColour[kColourBlockSize];
  std::uint8_t hdColour[kColourBlockSize];
  std::uint8_t lutEnabled;
  char16_t lutFileName[kLutFileNameChars];
};

#pragma pack(pop)

static_assert(sizeof(PreviewWndSettings) == 24);
static_assert(offsetof(PreviewWndSettings, windowX) == 4 &&
              offsetof(PreviewWndSettings, windowY) == 8 &&
              offsetof(PreviewWndSettings, reservedFlags) == 12 &&
              offsetof(PreviewWndSettings, reserved) == 16 &&
              offsetof(PreviewWndSettings, selectedCard) == 20);

static_assert(sizeof(TarsaPreviewSettings) == 30268);
static_assert(offsetof(TarsaPreviewSettings, identity) == 4);
static_assert(offsetof(TarsaPreviewSettings, board) == 292);
static_assert(offsetof(TarsaPreviewSettings, reserved1) == 25669);
static_assert(offsetof(TarsaPreviewSettings, sdMatrix) == 25672);
static_assert(offsetof(TarsaPreviewSettings, hdMatrix) == 25676);
static_assert(offsetof(TarsaPreviewSettings, pixelChoice) == 25680);
static_assert(offsetof(TarsaPreviewSettings, testPattern) == 25692);
static_assert(offsetof(TarsaPreviewSettings, rowBytes) == 25696);
static_assert(offsetof(TarsaPreviewSettings, pixelCode) == 25708);
static_assert(offsetof(TarsaPreviewSettings, frameBufferFormat) == 25720);
static_assert(offsetof(TarsaPreviewSettings, outputEnabled) == 25732);
static_assert(offsetof(TarsaPreviewSettings, autoResize) == 25733);
static_assert(offsetof(TarsaPreviewSettings, reserved2) == 25734);
static_assert(offsetof(TarsaPreviewSettings, sdColour) == 25735);
static_assert(offsetof(TarsaPreviewSettings, hdColour) == 25953);
static_assert(offsetof(TarsaPreviewSettings, lutEnabled) == 26171);
static_assert(offsetof(TarsaPreviewSettings, lutFileName) == 26172);
