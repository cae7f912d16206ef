// What a card output read last from the registry and the LUT file before a frame, kept with the
// stamps of what it read, so that the next frame reads them again only when one of them changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "boardsettings/lut_file.h"
#include "preview_settings.h"
#include "win/file_stamp.h"
#include "win/registry.h"

// The four values of a card output's key, in the order they are written, and the LUT file.
struct StoredRecordStamps {
  std::array<orvik::win::RegistryValueStamp, 4> values;
  orvik::win::FileStamp lutFile;

  bool operator==(const StoredRecordStamps&) const = default;
};

// A change made within one tick of the file-system clock of the last read may not show in the
// times; a state younger than this when it was read is read again at the next frame.
inline constexpr std::int64_t kSettledStampNs = 100'000'000;

struct StoredRecordCache {
  bool valid = false;
  // The key the stamps were taken under, kept open across frames so that a frame looks at its
  // values without walking to it again, and the name it was opened by.
  orvik::win::RegistryKey key;
  std::string keyName;
  StoredRecordStamps stamps;
  // The LUT file as the stored record names it (the record itself may say "None" after a failed
  // read).
  std::string lutPath;
  TarsaPreviewSettings record{};
  LutImage lutImage{};
};
