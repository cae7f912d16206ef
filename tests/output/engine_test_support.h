// The output engine's test bench: each test gets its own simulated rig, registry store and runtime
// folder (so the named locks and the stored records are its own), a host image maker, the stored
// records read and written straight through the registry, and a second process that holds named
// locks. The manager is destroyed after every test.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "boardsettings/vexo_card2.h"
#include "card/board_info.h"
#include "card/vexo_board_scanner.h"
#include "lock_holder.h"
#include "output_manager.h"
#include "preview_settings.h"
#include "sim/sim_control.h"
#include "win/registry.h"

extern char** environ;

namespace engine_test {

using orvik::test::LockHolder;

class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) previous_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (previous_) {
      ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

inline std::filesystem::path MakeTemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvik-engine-XXXXXX").string();
  return ::mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern)
                                              : std::filesystem::path();
}

// Registry store, runtime folder and simulated rig of one test.
class IsolatedRig {
 public:
  explicit IsolatedRig(const std::string& rig)
      : folder_(MakeTemporaryFolder()),
        registry_("ORVIK_REGISTRY_DIR", (folder_ / "store").string()),
        runtime_("ORVIK_RUNTIME_DIR", (folder_ / "runtime").string()),
        rig_(rig) {}
  ~IsolatedRig() {
    DestroyOutputManager();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  IsolatedRig(const IsolatedRig&) = delete;
  IsolatedRig& operator=(const IsolatedRig&) = delete;

 private:
  std::filesystem::path folder_;
  ScopedEnvironment registry_;
  ScopedEnvironment runtime_;
  orvik::sim::ScopedTestRig rig_;
};

// ---- little-endian fields of stored records ----
inline std::uint32_t Load32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}
inline void Store32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// ---- the registry, read and written straight ----
inline std::string ManagerKey() { return std::string(kPreviewRegistryKey) + kPreviewWndSubKey; }

// The description text the board settings layer gives the board at scan position `position`,
// which names the card output's registry key.
inline std::string BoardKey(std::uint32_t position) {
  CVexoBoardScanner scanner(true, kOutputBoardTypeMask);
  if (position >= scanner.GetBoardList().size()) return {};
  CVexoCard2 board;
  if (!board.OpenBoard(2, scanner.GetBoardList()[position], position)) return {};
  std::array<char, kBoardDescriptionSize> text{};
  board.GetBoardDescription(text);
  board.CloseBoard();
  return std::string(kPreviewRegistryKey) + text.data();
}

inline std::optional<std::uint32_t> ReadDword(const std::string& keyName, const char* value) {
  orvik::win::RegistryKey key;
  if (RegOpenKeyEx(orvik::win::kHkeyCurrentUser, keyName, orvik::win::kKeyRead, key) !=
      orvik::win::kErrorSuccess) {
    return std::nullopt;
  }
  std::uint32_t data = 0;
  if (RegQueryDwordValue(key, value, data) != orvik::win::kErrorSuccess) return std::nullopt;
  return data;
}

inline std::vector<std::uint8_t> ReadBinary(const std::string& keyName, const char* value) {
  orvik::win::RegistryKey key;
  if (RegOpenKeyEx(orvik::win::kHkeyCurrentUser, keyName, orvik::win::kKeyRead, key) !=
      orvik::win::kErrorSuccess) {
    return {};
  }
  std::uint32_t size = 0;
  if (RegQueryValueEx(key, value, nullptr, {}, &size) != orvik::win::kErrorSuccess) return {};
  std::vector<std::uint8_t> bytes(size);
  if (RegQueryValueEx(key, value, nullptr, bytes, &size) != orvik::win::kErrorSuccess) return {};
  return bytes;
}

inline void WriteDword(const std::string& keyName, const char* value, std::uint32_t data) {
  orvik::win::RegistryKey key;
  ASSERT_EQ(RegCreateKeyEx(orvik::win::kHkeyCurrentUser, keyName, orvik::win::kKeyAllAccess, key),
            orvik::win::kErrorSuccess);
  ASSERT_EQ(RegSetDwordValue(key, value, data), orvik::win::kErrorSuccess);
}

inline void WriteBinary(const std::string& keyName, const char* value,
                        const std::vector<std::uint8_t>& data) {
  orvik::win::RegistryKey key;
  ASSERT_EQ(RegCreateKeyEx(orvik::win::kHkeyCurrentUser, keyName, orvik::win::kKeyAllAccess, key),
            orvik::win::kErrorSuccess);
  ASSERT_EQ(RegSetValueEx(key, value, orvik::win::kRegBinary, data), orvik::win::kErrorSuccess);
}

// A whole card-output record as the registry holds it, with the three magic values.
inline void WriteCardRecord(const std::string& keyName, const std::vector<std::uint8_t>& record,
                            std::uint32_t generationNS = kPreviewSettingsGeneration) {
  WriteDword(keyName, kMagicNumberValue, kPreviewSettingsMagic);
  WriteDword(keyName, kMagicNumberNIValue, kPreviewSettingsGeneration);
  WriteDword(keyName, kMagicNumberNSValue, generationNS);
  WriteBinary(keyName, kTarsaPreviewSettingsValue, record);
}

// Offsets of the card-output record.
inline constexpr std::size_t kBoardSettingsAt = offsetof(TarsaPreviewSettings, board);
inline constexpr std::size_t kVideoFormatAt =
    kBoardSettingsAt + offsetof(BoardSettings, videoFormat);
inline constexpr std::size_t kVideoFormatIndexAt =
    kBoardSettingsAt + offsetof(BoardSettings, videoFormatIndex);

// Channel 0 of a stored record takes pixel choice `choice` (0-3) with its format and pixel code.
inline void StorePixelChoice(std::vector<std::uint8_t>& record, std::int32_t choice,
                             std::uint32_t format, const char (&code)[5]) {
  Store32(record, offsetof(TarsaPreviewSettings, pixelChoice), static_cast<std::uint32_t>(choice));
  Store32(record, offsetof(TarsaPreviewSettings, frameBufferFormat), format);
  std::uint32_t pixelCode = 0;
  std::memcpy(&pixelCode, code, 4);
  Store32(record, offsetof(TarsaPreviewSettings, pixelCode), pixelCode);
}

// The video-format entry named `text` in the list of the board at scan position `position`.
inline std::optional<std::pair<std::uint32_t, VideoFormatInfo>> FindFormat(
    const char* text, std::uint32_t position = 0) {
  CVexoBoardScanner scanner(true, kOutputBoardTypeMask);
  if (position >= scanner.GetBoardList().size()) return std::nullopt;
  CVexoCard2 board;
  if (!board.OpenBoard(2, scanner.GetBoardList()[position], position)) return std::nullopt;
  std::optional<std::pair<std::uint32_t, VideoFormatInfo>> found;
  for (std::uint32_t i = 0; i < board.GetNumVideoFormats() && !found; ++i) {
    VideoFormatInfo info{};
    if (board.GetVideoFormatInfo(i, &info) && std::strcmp(info.text, text) == 0) {
      found.emplace(i, info);
    }
  }
  board.CloseBoard();
  return found;
}

inline void StoreVideoFormat(std::vector<std::uint8_t>& record, std::uint32_t index,
                             const VideoFormatInfo& info) {
  std::memcpy(record.data() + kVideoFormatAt, &info, sizeof info);
  Store32(record, kVideoFormatIndexAt, index);
}

// ---- host images: packed B, G, R, bottom row first ----
struct Bgr {
  std::uint8_t b, g, r;
};

struct HostImage {
  std::int32_t width;
  std::int32_t height;
  std::vector<std::uint8_t> bytes;

  HostImage(std::int32_t w, std::int32_t h, Bgr colour)
      : width(w), height(h), bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3) {
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      bytes[i] = colour.b;
      bytes[i + 1] = colour.g;
      bytes[i + 2] = colour.r;
    }
  }
  // Buffer row `row` (0 is the bottom row of the picture), pixels [from, to).
  void Paint(std::int32_t row, std::int32_t from, std::int32_t to, Bgr colour) {
    for (std::int32_t x = from; x < to; ++x) {
      const std::size_t at = (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                              static_cast<std::size_t>(x)) *
                             3;
      bytes[at] = colour.b;
      bytes[at + 1] = colour.g;
      bytes[at + 2] = colour.r;
    }
  }
  std::int32_t Send() { return OutputFrame(bytes.data(), width, height); }
};

// ---- the simulated board, read through its own state ----
inline constexpr std::uint32_t kOutputFrameRegister = 3;     // channel 1's frame on output
inline constexpr std::uint32_t kChannelControlRegister = 1;  // bit 10: the card reads bottom-up

inline std::uint32_t FrameWord(const orvik::sim::BoardView& view, std::size_t byteOffset) {
  std::uint32_t word = 0;
  std::memcpy(&word, view.FrameMemory().data() + byteOffset, sizeof word);
  return word;
}

// Fills frame 0's first `bytes` bytes with a marker and puts frame 1 on output, so that the next
// frame written goes to frame 0 at byte 0.
inline void PrepareFrameZero(orvik::sim::BoardView& view, std::size_t bytes) {
  auto memory = view.MutableFrameMemory();
  std::fill(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(bytes), std::byte{0xEE});
  view.SetRegister(kOutputFrameRegister, 1);
}

}  // namespace engine_test
