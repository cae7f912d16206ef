// A card output's stored record: read from and written to the current user's registry under the
// board's own key, its defaults, the row bytes derived from it, and the LUT image built from the
// LUT file it names.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include <time.h>

#include <memory>
#include <new>

#include "boardsettings/lut_file_formats.h"
#include "card/raster_geometry.h"
#include "card_output.h"
#include "lut_file_name.h"
#include "pixel_choices.h"
#include "win/registry.h"

namespace {

using orvik::win::kErrorSuccess;

// The stamps of the four stored values under `key` and of the LUT file at `lutPath`; false when a
// value is missing or the key cannot be looked at.
bool TakeStoredStamps(const orvik::win::RegistryKey& key, const std::string& lutPath,
                      StoredRecordStamps& stamps) {
  constexpr const char* kValues[] = {kMagicNumberValue, kMagicNumberNIValue, kMagicNumberNSValue,
                                     kTarsaPreviewSettingsValue};
  for (std::size_t i = 0; i < stamps.values.size(); ++i) {
    if (RegQueryValueStamp(key, kValues[i], stamps.values[i]) != kErrorSuccess ||
        !stamps.values[i].present) {
      return false;
    }
  }
  stamps.lutFile = orvik::win::StampOfFile(lutPath);
  return true;
}

constexpr std::int32_t kDefaultSdMatrix = 1;
constexpr std::int32_t kDefaultHdMatrix = 3;

std::int32_t RowBytesOf(const BoardSettings& settings, std::uint32_t frameBufferFormat) {
  const std::uint32_t formatCode = settings.videoFormat.formatCode;
  const RasterShape raster =
      RasterGeometry(StandardOfFormat(formatCode), frameBufferFormat, false, false, false);
  return static_cast<std::int32_t>(4 * raster.wordsPerLine);
}

// Channel k takes pixel choice `choice` with the frame-buffer format, pixel code and row bytes
// that go with it.
void StorePixelChoice(TarsaPreviewSettings& record, int k, int choice) {
  const PixelChoice& entry = kPixelChoices[static_cast<std::size_t>(choice)];
  record.pixelChoice[k] = choice;
  record.frameBufferFormat[k] = static_cast<std::int32_t>(entry.frameBufferFormat);
  record.pixelCode[k] = entry.pixelCode;
  record.rowBytes[k] = RowBytesOf(record.board, entry.frameBufferFormat);
}

// The colour block starts with its matrix, then a 1 and two flag bytes of 1; the rest is kept as
// zero here and written back unchanged later.
void FillColourBlock(std::uint8_t (&block)[kColourBlockSize], std::int32_t matrix) {
  std::memset(block, 0, sizeof block);
  const std::int32_t one = 1;
  std::memcpy(block, &matrix, sizeof matrix);
  std::memcpy(block + 4, &one, sizeof one);
  block[8] = 1;
  block[9] = 1;
}

// A pixel choice the board does not offer (a record written for a board with RGB frame buffers,
// read on one without) becomes choice 0 with everything that goes with it.
void KeepOfferedPixelChoices(CVexoCard2& board, TarsaPreviewSettings& record) {
  const int offered = PixelChoicesOffered(board.SupportsRGBFrameBuffers());
  for (int k = 0; k < kCardChannels; ++k) {
    const std::int32_t choice = record.pixelChoice[k];
    if (choice < 0 || choice >= offered) StorePixelChoice(record, k, 0);
  }
}

std::string HexText(std::uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

std::atomic<bool> storedRecordsReadOnly{false};

std::span<std::uint8_t> BytesOf(TarsaPreviewSettings& record) {
  return {reinterpret_cast<std::uint8_t*>(&record), sizeof record};
}

}  // namespace

void SetStoredRecordsReadOnly(bool readOnly) { storedRecordsReadOnly.store(readOnly); }

bool StoredRecordsReadOnly() { return storedRecordsReadOnly.load(); }

bool ReadStoredRecordOf(CVexoCard2& board, TarsaPreviewSettings& record) {
  std::array<char, kBoardDescriptionSize> description{};
  if (!board.GetBoardDescription(description)) return false;
  orvik::win::RegistryKey key;
  if (RegOpenKeyEx(orvik::win::kHkeyCurrentUser,
                   std::string(kPreviewRegistryKey) + description.data(), orvik::win::kKeyRead,
                   key) != kErrorSuccess) {
    return false;
  }
  std::uint32_t magic = 0;
  std::uint32_t generationNI = 0;
  std::uint32_t generationNS = 0;
  const auto stored = std::make_unique<TarsaPreviewSettings>();
  const bool whole =
      RegQueryDwordValue(key, kMagicNumberValue, magic) == kErrorSuccess &&
      RegQueryDwordValue(key, kMagicNumberNIValue, generationNI) == kErrorSuccess &&
      RegQueryDwordValue(key, kMagicNumberNSValue, generationNS) == kErrorSuccess &&
      magic == kPreviewSettingsMagic && generationNI == kPreviewSettingsGeneration &&
      generationNS == kPreviewSettingsGeneration &&
      RegQueryBinaryValue(key, kTarsaPreviewSettingsValue, BytesOf(*stored)) == kErrorSuccess;
  RegCloseKey(key);
  if (whole) record = *stored;
  return whole;
}

std::int32_t CardOutput::RowBytesFor(std::uint32_t frameBufferFormat) const {
  return RowBytesOf(record_.board, frameBufferFormat);
}

std::int32_t CardOutput::DefaultSettings(TarsaPreviewSettings* record) {
  if (record == nullptr || !board_.FillDefaultSettings(&record->board)) return kCardOutputFailed;
  record->magic = kPreviewSettingsMagic;
  std::memset(record->reserved1, 0, sizeof record->reserved1);
  record->sdMatrix = kDefaultSdMatrix;
  record->hdMatrix = kDefaultHdMatrix;
  record->testPattern = 0;
  for (int k = 0; k < kCardChannels; ++k) StorePixelChoice(*record, k, kDefaultPixelChoice);
  record->outputEnabled = 1;
  record->autoResize = 1;
  record->reserved2 = 0;
  FillColourBlock(record->sdColour, kDefaultSdMatrix);
  FillColourBlock(record->hdColour, kDefaultHdMatrix);
  record->lutEnabled = 0;
  StoreLutName(*record, kNoLutName);
  return kCardOutputOk;
}

std::int32_t CardOutput::LoadSettings() {
  bool fromRegistry = false;
  return LoadStoredRecord(fromRegistry);
}

std::int32_t CardOutput::LoadStoredRecord(bool& fromRegistry) {
  fromRegistry = false;
  loadState_ = StoredRecordState::Damaged;
  loadProblem_.clear();
  std::array<char, kBoardDescriptionSize> description{};
  if (!board_.GetBoardDescription(description)) {
    loadProblem_ = "the board gives no name to find its key by";
    DefaultSettings(&record_);
    return kCardOutputFailed;
  }
  const std::string keyName = std::string(kPreviewRegistryKey) + description.data();

  orvik::win::RegistryKey key;
  const std::uint32_t opened =
      RegOpenKeyEx(orvik::win::kHkeyCurrentUser, keyName, orvik::win::kKeyAllAccess, key);
  if (opened == kErrorSuccess) {
    std::uint32_t magic = 0;
    std::uint32_t generationNI = 0;
    std::uint32_t generationNS = 0;
    const char* unread = nullptr;
    if (RegQueryDwordValue(key, kMagicNumberValue, magic) != kErrorSuccess) {
      unread = kMagicNumberValue;
    } else if (RegQueryDwordValue(key, kMagicNumberNIValue, generationNI) != kErrorSuccess) {
      unread = kMagicNumberNIValue;
    } else if (RegQueryDwordValue(key, kMagicNumberNSValue, generationNS) != kErrorSuccess) {
      unread = kMagicNumberNSValue;
    }
    if (unread == nullptr && magic == kPreviewSettingsMagic &&
        generationNI == kPreviewSettingsGeneration && generationNS == kPreviewSettingsGeneration) {
      if (RegQueryBinaryValue(key, kTarsaPreviewSettingsValue, BytesOf(record_)) == kErrorSuccess) {
        fromRegistry = true;
        loadState_ = StoredRecordState::Read;
      } else {
        loadProblem_ = std::string("\"") + kTarsaPreviewSettingsValue +
                       "\" is missing or not the " + std::to_string(sizeof(TarsaPreviewSettings)) +
                       "-byte record";
        DefaultSettings(&record_);
      }
      RegCloseKey(key);
      KeepOfferedPixelChoices(board_, record_);
      return kCardOutputOk;
    }
    if (unread != nullptr) {
      loadProblem_ = std::string("\"") + unread + "\" is missing or not a 32-bit value";
    } else {
      loadState_ = StoredRecordState::Stale;
      loadProblem_ = "it was written by another generation (magic 0x" + HexText(magic) +
                     ", generations " + std::to_string(generationNI) + " and " +
                     std::to_string(generationNS) + ")";
    }
    RegCloseKey(key);
  } else if (opened == orvik::win::kErrorFileNotFound) {
    loadState_ = StoredRecordState::Missing;
  } else {
    loadProblem_ = "its key cannot be opened";
  }
  // No key, a value missing or written by another generation: the defaults replace it.
  DefaultSettings(&record_);
  KeepOfferedPixelChoices(board_, record_);
  if (!StoredRecordsReadOnly()) SaveSettings();
  return kCardOutputOk;
}

std::int32_t CardOutput::SaveSettings() {
  saveFailure_ = {};
  std::array<char, kBoardDescriptionSize> description{};
  if (!board_.GetBoardDescription(description)) {
    saveFailure_.error = orvik::win::kErrorInvalidHandle;
    return kCardOutputFailed;
  }
  const std::string keyName = std::string(kPreviewRegistryKey) + description.data();
  if (StoredRecordsReadOnly()) {
    saveFailure_ = {keyName, {}, orvik::win::kErrorAccessDenied, true};
    return kCardOutputFailed;
  }

  // Every answer is checked: a record that was not saved must not be reported as saved, and the
  // record in memory stays what the user chose whatever the store does.
  orvik::win::RegistryKey key;
  if (const std::uint32_t created =
          RegCreateKeyEx(orvik::win::kHkeyCurrentUser, keyName, orvik::win::kKeyAllAccess, key);
      created != kErrorSuccess) {
    saveFailure_ = {keyName, {}, created, false};
    return kCardOutputFailed;
  }
  const auto failed = [&](const char* valueName, std::uint32_t result) {
    if (result == kErrorSuccess) return false;
    saveFailure_ = {keyName, valueName, result, false};
    return true;
  };
  if (failed(kMagicNumberValue, RegSetDwordValue(key, kMagicNumberValue, kPreviewSettingsMagic)) ||
      failed(kMagicNumberNIValue,
             RegSetDwordValue(key, kMagicNumberNIValue, kPreviewSettingsGeneration)) ||
      failed(kMagicNumberNSValue,
             RegSetDwordValue(key, kMagicNumberNSValue, kPreviewSettingsGeneration)) ||
      failed(kTarsaPreviewSettingsValue, RegSetValueEx(key, kTarsaPreviewSettingsValue,
                                                       orvik::win::kRegBinary, BytesOf(record_)))) {
    RegCloseKey(key);
    return kCardOutputFailed;
  }
  RegCloseKey(key);
  return kCardOutputOk;
}

std::int32_t CardOutput::ReloadLut() {
  bool lutRead = false;
  return ReloadLutImage(lutRead);
}

std::int32_t CardOutput::ReloadLutImage(bool& lutRead) {
  lutRead = false;
  if (!board_.SetSettings(&record_.board)) return kCardOutputFailed;
  // The file's block 0 becomes channel A, its block 2 channel B and its block 1 channel C. The
  // stored name may be a ".lut" file or one OpenColorIO reads, as ImportLut took it.
  LutChannel t0{};
  LutChannel t1{};
  LutChannel t2{};
  if (LoadLutFileOfAnyFormat(WidePathOf(StoredLutName(record_)), t0, t1, t2).result == kLutFileOk) {
    PackLUT(&t0, &t1, &t2, lutImage_);
    lutRead = true;
  } else {
    PackLUT(nullptr, nullptr, nullptr, lutImage_);
    StoreLutName(record_, kNoLutName);
  }
  return kCardOutputOk;
}

bool CardOutput::OpenStoredKey(orvik::win::RegistryKey& key, std::string& keyName) {
  std::array<char, kBoardDescriptionSize> description{};
  if (!board_.GetBoardDescription(description)) return false;
  keyName = std::string(kPreviewRegistryKey) + description.data();
  return RegOpenKeyEx(orvik::win::kHkeyCurrentUser, keyName, orvik::win::kKeyQueryValue, key) ==
         kErrorSuccess;
}

bool CardOutput::StoredStateUnchanged(const StoredRecordCache& cache) {
  std::array<char, kBoardDescriptionSize> description{};
  if (!board_.GetBoardDescription(description)) return false;
  const std::string keyName = std::string(kPreviewRegistryKey) + description.data();
  StoredRecordStamps now;
  return keyName == cache.keyName &&
         RegKeyStillAt(orvik::win::kHkeyCurrentUser, keyName, cache.key) &&
         TakeStoredStamps(cache.key, cache.lutPath, now) && now == cache.stamps;
}

std::int32_t CardOutput::ReloadStoredRecord() {
  if (storedCache_ && storedCache_->valid) {
    if (StoredStateUnchanged(*storedCache_)) {
      record_ = storedCache_->record;
      lutImage_ = storedCache_->lutImage;
      return board_.SetSettings(&record_.board) ? kCardOutputOk : kCardOutputFailed;
    }
  }
  if (!storedCache_) {
    try {
      storedCache_ = std::make_unique<StoredRecordCache>();
    } catch (const std::bad_alloc&) {
      LoadSettings();
      return ReloadLut();
    }
  }
  StoredRecordCache& cache = *storedCache_;
  cache.valid = false;
  cache.key = orvik::win::RegistryKey();

  timespec clock{};
  clock_gettime(CLOCK_REALTIME, &clock);
  const std::int64_t readAt = std::int64_t{clock.tv_sec} * 1'000'000'000 + clock.tv_nsec;
  // Before and after are taken under one open key; that the board's name still leads to it at the
  // end covers the reads by name in between.
  orvik::win::RegistryKey key;
  std::string keyName;
  StoredRecordStamps before;
  const bool stampedBefore = OpenStoredKey(key, keyName) && TakeStoredStamps(key, {}, before);
  bool fromRegistry = false;
  LoadStoredRecord(fromRegistry);
  const std::string lutPath = PathToMultibyte(WidePathOf(StoredLutName(record_))).value_or("");
  before.lutFile = orvik::win::StampOfFile(lutPath);
  bool lutRead = false;
  const std::int32_t result = ReloadLutImage(lutRead);

  // Trusted only when nothing changed while it was read, what was read matches what is there, and
  // every stamp is old enough that a later change cannot look the same.
  StoredRecordStamps after;
  const bool settled = [&] {
    auto old = [readAt](const orvik::win::FileStamp& stamp) {
      return stamp.LastChangeNs() < readAt - kSettledStampNs;
    };
    return std::all_of(before.values.begin(), before.values.end(), old) &&
           (!before.lutFile.present || old(before.lutFile));
  }();
  if (stampedBefore && fromRegistry && result == kCardOutputOk && settled &&
      before.lutFile.present == lutRead && TakeStoredStamps(key, lutPath, after) &&
      after == before && RegKeyStillAt(orvik::win::kHkeyCurrentUser, keyName, key)) {
    cache.key = std::move(key);
    cache.keyName = keyName;
    cache.stamps = before;
    cache.lutPath = lutPath;
    cache.record = record_;
    cache.lutImage = lutImage_;
    cache.valid = true;
  }
  return result;
}
