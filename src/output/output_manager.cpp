// The process-wide output manager over its output engine: the host's image handed on as the
// engine's bottom-up B, G, R frame, and the manager's small stored record.
#include "output_manager.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "win/registry.h"

namespace {

using orvik::win::kErrorSuccess;

// The manager of this process; one still alive at process exit closes its cards then.
std::unique_ptr<DFPreviewWnd>& ProcessManager() {
  static std::unique_ptr<DFPreviewWnd> manager;
  return manager;
}

std::string ManagerKeyName() { return std::string(kPreviewRegistryKey) + kPreviewWndSubKey; }

std::span<std::uint8_t> BytesOf(PreviewWndSettings& record) {
  return {reinterpret_cast<std::uint8_t*>(&record), sizeof record};
}

}  // namespace

DFPreviewWnd::DFPreviewWnd() = default;

DFPreviewWnd::~DFPreviewWnd() { CloseCards(); }

std::int32_t DFPreviewWnd::OpenCards() {
  if (Opened) return kOutputManagerOk;
  Opened = true;
  CardCount = engine_.OpenBoards();
  if (CardCount == 0) {
    CloseCards();
    return kNoCardOpened;
  }
  LoadSettings();
  return kOutputManagerOk;
}

void DFPreviewWnd::CloseCards() {
  if (!Opened) return;
  Settings.selectedCard = SelectedCard;
  SaveSettings();
  engine_.CloseBoards();
  Opened = false;
}

std::int32_t DFPreviewWnd::SendFrame(std::uint8_t* frame, std::int32_t width, std::int32_t height) {
  if (!Opened) return kOutputManagerFailed;
  if (frame == nullptr) {
    engine_.SendBlack();
    return kOutputManagerOk;
  }
  // An image whose size cannot be had is still a frame offered: every board counts it unwritable.
  orvik::output::EngineFrame image;
  if (width > 0 && height > 0) {
    const std::uint64_t pitch = std::uint64_t{3} * static_cast<std::uint32_t>(width);
    const std::uint64_t bytes = pitch * static_cast<std::uint32_t>(height);
    if (pitch <= static_cast<std::uint64_t>(INT32_MAX) && bytes <= SIZE_MAX) {
      image = {{frame, static_cast<std::size_t>(bytes)},
               width,
               height,
               static_cast<std::int32_t>(pitch),
               orvik::output::FramePixels::Bgr8,
               orvik::output::RowOrder::BottomFirst};
    }
  }
  engine_.SendFrame(image);
  return kOutputManagerOk;
}

std::int32_t DFPreviewWnd::LoadSettings() {
  if (!Opened) return kOutputManagerFailed;
  orvik::win::RegistryKey key;
  std::uint32_t magic = 0;
  const bool keyOpened = RegOpenKeyEx(orvik::win::kHkeyCurrentUser, ManagerKeyName(),
                                      orvik::win::kKeyAllAccess, key) == kErrorSuccess;
  if (!keyOpened || RegQueryDwordValue(key, kMagicNumberValue, magic) != kErrorSuccess) {
    RegCloseKey(key);
    DefaultSettings(&Settings);
    SaveSettings();
  } else if (magic == kPreviewSettingsMagic) {
    if (RegQueryBinaryValue(key, kPreviewWndSettingsValue, BytesOf(Settings)) != kErrorSuccess) {
      DefaultSettings(&Settings);
    }
    RegCloseKey(key);
  } else {
    RegCloseKey(key);
    DefaultSettings(&Settings);
    SaveSettings();
  }
  // A negative selection is as useless to the page as one past the table.
  const std::int32_t saved = Settings.selectedCard;
  if (saved < 0 || saved >= CardCount) Settings.selectedCard = 0;
  SelectedCard = Settings.selectedCard;
  return kOutputManagerOk;
}

std::int32_t DFPreviewWnd::SaveSettings() {
  if (!Opened || StoredRecordsReadOnly()) return kOutputManagerFailed;
  // A record that was not written is not reported as written, and the one in memory stays.
  orvik::win::RegistryKey key;
  if (RegCreateKeyEx(orvik::win::kHkeyCurrentUser, ManagerKeyName(), orvik::win::kKeyAllAccess,
                     key) != kErrorSuccess) {
    return kOutputManagerFailed;
  }
  const bool written =
      RegSetDwordValue(key, kMagicNumberValue, kPreviewSettingsMagic) == kErrorSuccess &&
      RegSetValueEx(key, kPreviewWndSettingsValue, orvik::win::kRegBinary, BytesOf(Settings)) ==
          kErrorSuccess;
  RegCloseKey(key);
  return written ? kOutputManagerOk : kOutputManagerFailed;
}

std::int32_t DFPreviewWnd::DefaultSettings(PreviewWndSettings* record) {
  if (!Opened || record == nullptr) return kOutputManagerFailed;
  record->magic = kPreviewSettingsMagic;
  record->windowX = -1;
  record->windowY = -1;
  std::fill(std::begin(record->reservedFlags), std::end(record->reservedFlags), std::uint8_t{1});
  record->reserved = 0;
  record->selectedCard = 0;
  return kOutputManagerOk;
}

DFPreviewWnd* OutputManager() { return ProcessManager().get(); }

CardOutput* CardOutputAt(std::int32_t position) {
  DFPreviewWnd* manager = OutputManager();
  if (position < 0 || position >= kMaxCardOutputs || manager == nullptr) return nullptr;
  return manager->Engine().CardAt(position);
}

std::int32_t CreateOutputManager() {
  std::unique_ptr<DFPreviewWnd>& manager = ProcessManager();
  if (manager) return kOutputManagerOk;
  // The manager's engine readies the conversion and opens the named locks of boards 0 to 7.
  try {
    manager = std::make_unique<DFPreviewWnd>();
  } catch (const std::bad_alloc&) {
    return kOutputManagerFailed;
  }
  if (manager->OpenCards() == kOutputManagerOk) return kOutputManagerOk;

  manager->CloseCards();
  manager.reset();
  return kNoCardOpened;
}

std::int32_t DestroyOutputManager() {
  std::unique_ptr<DFPreviewWnd>& manager = ProcessManager();
  if (!manager) return kNoOutputManager;
  manager->SendFrame(nullptr, 0, 0);
  manager->CloseCards();
  manager.reset();
  return kOutputManagerOk;
}

std::int32_t OutputFrame(std::uint8_t* frame, std::int32_t width, std::int32_t height) {
  DFPreviewWnd* manager = OutputManager();
  if (manager == nullptr) return kNoOutputManager;
  return manager->SendFrame(frame, width, height);
}
