// A card output opened on the first board of this test's own simulated rig, with its own registry
// store and runtime folder, plus readers of the record at its byte offsets and of the board's own
// state (the simulator's control side, not the code under test).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "card/board_info.h"
#include "card/vexo_board_scanner.h"
#include "card_output.h"
#include "field_copy.h"
#include "services_test_support.h"
#include "sim/sim_control.h"
#include "win/open_file_dialog.h"
#include "win/registry.h"

// Board models of the rigs used here.
inline constexpr std::string_view kBoardWithLut = "4:0x10196500";     // 4 pixel choices, LUT
inline constexpr std::string_view kBoardWithoutRgb = "4:0x10244800";  // 2 pixel choices, no LUT
inline constexpr std::string_view kOtherBoardWithoutRgb = "4:0x10280300";

// Driver-held registers of the application registration.
inline constexpr std::uint32_t kRegProcess = 10184;
inline constexpr std::uint32_t kRegApplication = 10185;
inline constexpr std::uint32_t kRegRelease = 10186;
inline constexpr std::uint32_t kRegState = 10270;
inline constexpr std::uint32_t kFusn = 0x4675736e;

// The first 32-bit word of the LUT register window.
inline constexpr std::uint32_t kLutWindowRegister = 512;

struct OpenedCardOutput {
  explicit OpenedCardOutput(std::string_view rigText) : rig(std::string(rigText)) {
    CVexoBoardScanner scanner(true);
    if (!scanner.GetBoardList().empty()) {
      info = scanner.GetBoardList().front();
      openResult = output.Open(info, 0);
    }
  }

  orvik::sim::BoardView View() const {
    auto view = orvik::sim::BoardView::Attach(static_cast<int>(info.boardType), info.boardNumber);
    EXPECT_TRUE(view.has_value());
    return *view;
  }

  orvik::sim::ScopedTestRig rig;  // first: outlives the card output, which closes its board
  BoardInfo info{};
  CardOutput output;
  std::int32_t openResult = kCardOutputFailed;
};

// Every test runs with its own registry store and runtime folder (named locks live there).
class OutputControlsTest : public orvik::test::IsolatedServices {
 protected:
  // Opens the card output on a rig of one board; the test stops when that fails.
  // A second Open starts afresh: the earlier output is closed and its saved record forgotten.
  CardOutput& Open(std::string_view rigText = kBoardWithLut) {
    board_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(StorePath(), ignored);
    board_ = std::make_unique<OpenedCardOutput>(rigText);
    EXPECT_EQ(board_->openResult, kCardOutputOk) << rigText;
    return board_->output;
  }
  CardOutput& Output() { return board_->output; }
  orvik::sim::BoardView View() const { return board_->View(); }
  const BoardInfo& Info() const { return board_->info; }

  void TearDown() override { board_.reset(); }

 private:
  std::unique_ptr<OpenedCardOutput> board_;
};

// ---- the record at its byte offsets ----

inline const std::uint8_t* RecordBytes(const CardOutput& output) {
  return reinterpret_cast<const std::uint8_t*>(&output.Record());
}

inline std::uint32_t RecordWord(const CardOutput& output, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, RecordBytes(output) + offset, sizeof value);
  return value;
}

inline std::int32_t RecordInt(const CardOutput& output, std::size_t offset) {
  return static_cast<std::int32_t>(RecordWord(output, offset));
}

inline std::uint8_t RecordByte(const CardOutput& output, std::size_t offset) {
  return RecordBytes(output)[offset];
}

// The four characters of a pixel code stored at `offset`, in memory order.
inline std::string RecordCode(const CardOutput& output, std::size_t offset) {
  return std::string(reinterpret_cast<const char*>(RecordBytes(output) + offset), 4);
}

// The record's LUT file name up to its terminator (at most the whole field).
inline std::u16string RecordLutName(const CardOutput& output) {
  std::u16string name;
  for (std::size_t i = 0; i < kLutFileNameChars; ++i) {
    char16_t unit = 0;
    std::memcpy(&unit, RecordBytes(output) + 26172 + 2 * i, sizeof unit);
    if (unit == 0) break;
    name.push_back(unit);
  }
  return name;
}

// Offsets of the card output record and of fields inside its BoardSettings (at 292).
inline constexpr std::size_t kBoardSettingsAt = 292;
inline constexpr std::size_t kSdMatrixAt = 25672;
inline constexpr std::size_t kHdMatrixAt = 25676;
inline constexpr std::size_t kPixelChoiceAt = 25680;
inline constexpr std::size_t kTestPatternAt = 25692;
inline constexpr std::size_t kRowBytesAt = 25696;
inline constexpr std::size_t kPixelCodeAt = 25708;
inline constexpr std::size_t kFrameBufferFormatAt = 25720;
inline constexpr std::size_t kAutoResizeAt = 25733;
inline constexpr std::size_t kSdColourAt = 25735;
inline constexpr std::size_t kHdColourAt = 25953;
inline constexpr std::size_t kLutEnabledAt = 26171;

// Stores the card output's record, changed by `edit`, in the registry as a saved record of this
// board and has the card output load it.
inline void LoadEditedRecord(CardOutput& output,
                             const std::function<void(std::vector<std::uint8_t>&)>& edit) {
  std::vector<std::uint8_t> record(RecordBytes(output),
                                   RecordBytes(output) + sizeof(TarsaPreviewSettings));
  edit(record);
  std::array<char, 128> description{};
  ASSERT_EQ(output.GetBoardName(description), kCardOutputOk);
  orvik::win::RegistryKey key;
  ASSERT_EQ(orvik::win::RegCreateKeyEx(orvik::win::kHkeyCurrentUser,
                                       std::string(kPreviewRegistryKey) + description.data(),
                                       orvik::win::kKeyAllAccess, key),
            orvik::win::kErrorSuccess);
  ASSERT_EQ(
      orvik::win::RegSetValueEx(key, kTarsaPreviewSettingsValue, orvik::win::kRegBinary, record),
      orvik::win::kErrorSuccess);
  ASSERT_EQ(output.LoadSettings(), kCardOutputOk);
  ASSERT_EQ(std::memcmp(RecordBytes(output), record.data(), record.size()), 0);
}

// ---- the open-file dialog ----

// Answers every open-file dialog with `answer` and keeps the last request; the previous presenter
// comes back at the end of the scope.
class ScriptedFileDialog {
 public:
  explicit ScriptedFileDialog(std::optional<std::wstring> answer) {
    previous_ = orvik::win::SetOpenFilePresenter(
        [this, answer = std::move(answer)](const orvik::win::OpenFileRequest& request) {
          lastRequest_ = request;
          ++shown_;
          return answer;
        });
  }
  ~ScriptedFileDialog() { orvik::win::SetOpenFilePresenter(std::move(previous_)); }
  ScriptedFileDialog(const ScriptedFileDialog&) = delete;
  ScriptedFileDialog& operator=(const ScriptedFileDialog&) = delete;

  int Shown() const { return shown_; }
  const orvik::win::OpenFileRequest& LastRequest() const { return lastRequest_; }

 private:
  orvik::win::OpenFilePresenter previous_;
  orvik::win::OpenFileRequest lastRequest_;
  int shown_ = 0;
};
