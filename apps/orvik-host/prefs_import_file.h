// The settings file of `orvik-host prefs export`, as `prefs import` takes it: read under a size
// cap (never a FIFO or a device), then checked for the shape `export` writes. Every message names
// the file and the place in it in our own words, quoting at most a short excerpt of what is there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::host {

// An export of eight boards is a few kilobytes; anything near this is not one.
inline constexpr std::uint64_t kMaxImportFileBytes = 1 << 20;
// Scan positions run over every board of every driver family; far fewer exist.
inline constexpr std::int64_t kMaxImportScanPosition = 255;

struct ImportedSetting {
  std::string key;
  std::string value;
};

struct ImportedBoard {
  std::optional<int> scanPosition;  // absent when the entry names none
  std::vector<ImportedSetting> settings;
  // Settings whose value is not a text, each as a sentence naming the key and the form expected.
  std::vector<std::string> refused;
};

struct ImportDocument {
  std::vector<ImportedBoard> boards;
};

// The file's bytes; nullopt with the reason in `error` when it is not a regular file, is larger
// than kMaxImportFileBytes (refused before anything is read) or cannot be read.
std::optional<std::string> ReadImportFile(const std::string& path, std::string& error);

// The boards of a settings file named `fileName` (for messages); nullopt with the reason in
// `error` when the text is not a settings file of `prefs export`.
std::optional<ImportDocument> ParseImportDocument(std::string_view text,
                                                  const std::string& fileName, std::string& error);

}  // namespace orvik::host
