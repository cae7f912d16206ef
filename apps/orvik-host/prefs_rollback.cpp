#include "prefs_rollback.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "card/board_info.h"
#include "card/vexo_card.h"
#include "preview_settings.h"
#include "win/registry.h"

namespace orvik::host {
namespace {

using orvik::win::kErrorSuccess;

// The values the card output writes into a board's key and the output manager into its own.
constexpr std::array<std::string_view, 5> kStoredValueNames{
    kMagicNumberValue, kMagicNumberNIValue, kMagicNumberNSValue, kTarsaPreviewSettingsValue,
    kPreviewWndSettingsValue};

// The card's register space ends at 4096 words; a board with fewer ends at its first failing read.
constexpr std::uint32_t kMostCardRegisters = 4096;

// The board is opened as the scan found it: its own type and number, no error display.
bool OpenLikeTheScan(CVexoCard& card, std::uint32_t boardType, std::uint32_t boardNumber) {
  return card.Open(static_cast<std::uint16_t>(boardNumber), false,
                   static_cast<std::int32_t>(boardType), nullptr);
}

}  // namespace

StoredRecordSnapshot StoredRecordSnapshot::Take(const std::string& keyName) {
  StoredRecordSnapshot snapshot;
  snapshot.keyName_ = keyName;
  orvik::win::RegistryKey key;
  const bool opened = RegOpenKeyEx(orvik::win::kHkeyCurrentUser, keyName, orvik::win::kKeyAllAccess,
                                   key) == kErrorSuccess;
  for (std::string_view name : kStoredValueNames) {
    Value value{std::string(name), false, 0, {}};
    std::uint32_t size = 0;
    if (opened && RegQueryValueEx(key, name, &value.type, {}, &size) == kErrorSuccess) {
      value.bytes.resize(size);
      value.present = RegQueryValueEx(key, name, &value.type, value.bytes, &size) == kErrorSuccess;
    }
    snapshot.values_.push_back(std::move(value));
  }
  if (opened) RegCloseKey(key);
  return snapshot;
}

bool StoredRecordSnapshot::Restore() const {
  orvik::win::RegistryKey key;
  const bool anyPresent =
      std::any_of(values_.begin(), values_.end(), [](const Value& value) { return value.present; });
  if (!anyPresent) {
    // Nothing was stored before: a key that cannot be opened (missing, or something else in its
    // folder's place) holds nothing to take away either.
    if (RegOpenKeyEx(orvik::win::kHkeyCurrentUser, keyName_, orvik::win::kKeyAllAccess, key) !=
        kErrorSuccess) {
      return true;
    }
  } else if (RegCreateKeyEx(orvik::win::kHkeyCurrentUser, keyName_, orvik::win::kKeyAllAccess,
                            key) != kErrorSuccess) {
    return false;
  }
  bool restored = true;
  for (const Value& value : values_) {
    if (value.present) {
      restored &= RegSetValueEx(key, value.name, value.type, value.bytes) == kErrorSuccess;
    } else {
      RegDeleteValue(key, value.name);  // absent before, absent again (absent now is fine too)
    }
  }
  RegCloseKey(key);
  return restored;
}

std::optional<BoardRegisterSnapshot> BoardRegisterSnapshot::Take(const BoardInfo& board) {
  CVexoCard card;
  if (!OpenLikeTheScan(card, board.boardType, board.boardNumber)) return std::nullopt;
  BoardRegisterSnapshot snapshot;
  snapshot.boardType_ = board.boardType;
  snapshot.boardNumber_ = board.boardNumber;
  for (std::uint32_t reg = 0; reg < kMostCardRegisters; ++reg) {
    std::uint32_t value = 0;
    if (!card.ReadRegister(reg, value)) break;
    snapshot.registers_.push_back(value);
  }
  card.Close();
  if (snapshot.registers_.empty()) return std::nullopt;
  return snapshot;
}

std::optional<std::size_t> BoardRegisterSnapshot::Restore() const {
  CVexoCard card;
  if (!OpenLikeTheScan(card, boardType_, boardNumber_)) return std::nullopt;
  std::size_t written = 0;
  bool failed = false;
  for (std::uint32_t reg = 0; reg < registers_.size(); ++reg) {
    std::uint32_t now = 0;
    if (!card.ReadRegister(reg, now)) {
      failed = true;
      continue;
    }
    if (now == registers_[reg]) continue;
    if (card.WriteRegister(reg, registers_[reg])) {
      ++written;
    } else {
      failed = true;
    }
  }
  card.Close();
  if (failed) return std::nullopt;
  return written;
}

}  // namespace orvik::host
