// Every surface says the same of a board at any moment: after each change, made by the board tool
// or by the host's preferences, `status`, `settings` and `format` show the format, channel 1's
// frame-buffer format, the LUT's switch and the SDI1 routing that the board's own registers hold
// (read here through the simulator, which shares no code with the tools). A fresh board is "no
// format" in each tool's words, with how to set one, and never the card's rate complaint first.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "build_tree_paths.h"
#include "process_runner.h"
#include "services_test_support.h"
#include "sim/sim_control.h"

namespace {

using nlohmann::json;
using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using orvik::test::ProcessResult;
using orvik::test::RunProcess;
using orvik::test::ScopedEnvironment;

constexpr int kBoardType = 4;
// Channel 1's control register: the frame-buffer format's bits 0-3 in bits 1-4, bit 4 in bit 6.
constexpr std::uint32_t kChannel1Control = 1;
// Channel 1's colour-correction mode, register 68 bits 17-18: 1 while the LUT is switched in.
constexpr std::uint32_t kColourCorrection = 68;
// The crosspoint field of the first output, register 138 byte 1; 11 is the dual-link stage.
constexpr std::uint32_t kOutputRouting = 138;
constexpr std::uint32_t kDualLinkSource = 11;

constexpr std::string_view kNoFormatHint =
    "no format: set one with `orvik-card set format 1080i50` or `orvik-host prefs set "
    "primary-format=1080i50`";

ProcessResult OrvikCard(const std::vector<std::string>& args) {
  return RunProcess(ORVIK_CARD_BINARY, args);
}

struct BoardTruth {
  std::uint32_t frameBufferFormat;
  bool lutOn;
  bool sdi1DualLink;
};

BoardTruth ReadTruth(const BoardView& board) {
  const std::uint32_t control = board.Register(kChannel1Control);
  return {((control >> 1) & 0xF) | ((control >> 6) & 1) << 4,
          ((board.Register(kColourCorrection) >> 17) & 0x3) == 1,
          ((board.Register(kOutputRouting) >> 8) & 0xFF) == kDualLinkSource};
}

struct Change {
  const char* tool;  // "card" or "host"
  std::vector<std::string> args;
  std::uint32_t videoFormat;  // the register format code the board then holds
  std::optional<std::uint32_t> frameBufferFormat;
  bool lutOn;
  bool sdi1DualLink;
};

class BoardAgreement : public orvik::test::IsolatedServices {
 protected:
  void SetUp() override {
    IsolatedServices::SetUp();
    board_ = BoardView::Attach(kBoardType, 0);
    ASSERT_TRUE(board_.has_value());
  }

  ScopedEnvironment platform_{"QT_QPA_PLATFORM", "offscreen"};
  ScopedTestRig rig_{"4:0x10196500"};
  std::optional<BoardView> board_;
};

#ifdef ORVIK_HOST_BINARY
TEST_F(BoardAgreement, StatusSettingsAndFormatShowWhatTheRegistersHoldAfterEveryChange) {
  const Change changes[] = {
      {"card", {"set", "primary-format", "1080p25"}, 10, std::nullopt, false, false},
      {"card", {"fbf", "1", "4"}, 10, 4, false, false},
      {"card", {"set", "lut-enable", "on"}, 10, std::nullopt, true, false},
      // Switching the LUT off leaves its input field as it was: only the mode bit tells.
      {"card", {"set", "lut-enable", "off"}, 10, std::nullopt, false, false},
      {"card", {"fbf", "1", "0"}, 10, 0, false, false},
      {"card", {"set", "sdi1-output", "1"}, 10, std::nullopt, false, true},
      {"host", {"prefs", "set", "primary-format=1080i50"}, 1, std::nullopt, false, false},
      {"host", {"prefs", "set", "lut-enable=on"}, 1, std::nullopt, true, false},
      {"host", {"prefs", "set", "lut-enable=off"}, 1, std::nullopt, false, false},
      {"host", {"prefs", "set", "sdi1-output=1"}, 1, std::nullopt, false, true},
  };
  for (const Change& change : changes) {
    std::string named = change.tool;
    for (const std::string& arg : change.args) named += " " + arg;
    SCOPED_TRACE(named);
    std::vector<std::string> args = change.args;
    if (std::string_view(change.tool) == "card") args.push_back("--force");
    const ProcessResult made = RunProcess(
        std::string_view(change.tool) == "card" ? ORVIK_CARD_BINARY : ORVIK_HOST_BINARY, args);
    ASSERT_EQ(made.exitCode, 0) << made.err;

    const BoardTruth truth = ReadTruth(*board_);
    EXPECT_EQ(truth.lutOn, change.lutOn);
    EXPECT_EQ(truth.sdi1DualLink, change.sdi1DualLink);
    if (change.frameBufferFormat) {
      EXPECT_EQ(truth.frameBufferFormat, *change.frameBufferFormat);
    }

    const ProcessResult status = OrvikCard({"status", "--json"});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    const json board = json::parse(status.out)["boards"][0];
    const ProcessResult settings = OrvikCard({"settings", "--json"});
    ASSERT_EQ(settings.exitCode, 0) << settings.err;
    const json holds = json::parse(settings.out)["holds"];
    const ProcessResult format = OrvikCard({"format", "--json"});
    ASSERT_EQ(format.exitCode, 0) << format.err;

    for (const json& shown : {board, holds}) {
      EXPECT_EQ(shown["videoFormat"]["code"], change.videoFormat) << shown.dump();
      EXPECT_EQ(shown["frameBufferFormat"], truth.frameBufferFormat) << shown.dump();
      EXPECT_EQ(shown["lut"], truth.lutOn) << shown.dump();
      if (truth.sdi1DualLink) {
        EXPECT_EQ(shown["routing"]["sdi1"], "dual link") << shown.dump();
      } else {
        EXPECT_NE(shown["routing"]["sdi1"], "dual link") << shown.dump();
      }
    }
    EXPECT_EQ(board["routing"], holds["routing"]);
    EXPECT_EQ(json::parse(format.out)["format"], change.videoFormat) << format.out;

    // A change through the preferences is the plug-in's stored choice as well: the page's
    // values name what the board holds. (A change of the board tool is on the board only, until
    // the plug-in's next frame brings its stored record back.)
    if (std::string_view(change.tool) == "host") {
      const ProcessResult prefs = RunProcess(ORVIK_HOST_BINARY, {"prefs", "get", "--json"});
      ASSERT_EQ(prefs.exitCode, 0) << prefs.err;
      const json page = json::parse(prefs.out)["boards"][0]["settings"];
      EXPECT_EQ(page["primary-format"]["text"], board["videoFormat"]["text"]) << prefs.out;
      EXPECT_EQ(page["lut-enable"]["text"], truth.lutOn ? "on" : "off") << prefs.out;
      EXPECT_EQ(page["sdi1-output"]["text"] == "Dual Link SDI", truth.sdi1DualLink) << prefs.out;
    }

    // The readable listings say it in the same words.
    const ProcessResult text = OrvikCard({"status"});
    const std::string lut = std::string(", LUT ") + (truth.lutOn ? "on" : "off") + "\n";
    EXPECT_NE(text.out.find(lut), std::string::npos) << text.out;
    const ProcessResult listing = OrvikCard({"settings"});
    EXPECT_NE(listing.out.find(lut), std::string::npos) << listing.out;
  }
}
#endif

// A board nothing has set: each tool says "no format" and how to set one; the card's own words
// for fields that form no format ("Unsupported standard 1080 frame rate requested.") never lead.
TEST_F(BoardAgreement, AFreshBoardIsNoFormatInEveryToolWithHowToSetOne) {
  const ProcessResult status = OrvikCard({"status"});
  EXPECT_EQ(status.exitCode, 0) << status.err;
  EXPECT_NE(status.out.find("  video: no format, "), std::string::npos) << status.out;
  EXPECT_NE(status.out.find(std::string(kNoFormatHint)), std::string::npos) << status.out;
  EXPECT_EQ(status.err.find("Unsupported"), std::string::npos) << status.err;

  const json board = json::parse(OrvikCard({"status", "--json"}).out)["boards"][0];
  EXPECT_TRUE(board["videoFormat"].is_null()) << board.dump();
  EXPECT_EQ(board["videoFormatProblem"], kNoFormatHint) << board.dump();

  const ProcessResult settings = OrvikCard({"settings"});
  EXPECT_EQ(settings.exitCode, 0) << settings.err;
  EXPECT_NE(settings.out.find("  video: no format, "), std::string::npos) << settings.out;
  EXPECT_NE(settings.out.find(std::string(kNoFormatHint)), std::string::npos) << settings.out;
  EXPECT_EQ(settings.err.find("Unsupported"), std::string::npos) << settings.err;

  const ProcessResult format = OrvikCard({"format"});
  EXPECT_EQ(format.exitCode, 1);
  EXPECT_TRUE(format.err.starts_with("orvik-card: format: " + std::string(kNoFormatHint)))
      << format.err;

  const ProcessResult monitor = OrvikCard({"monitor", "--after", "1"});
  EXPECT_EQ(monitor.exitCode, 0) << monitor.err;
  EXPECT_NE(monitor.out.find("; no signal: " + std::string(kNoFormatHint)), std::string::npos)
      << monitor.out;
  EXPECT_EQ(monitor.err.find("Unsupported"), std::string::npos) << monitor.err;

  // Reading changed nothing: the board still has no format.
  EXPECT_EQ(board_->Register(0), 0u);
}

}  // namespace
