// A CVexoCard2 opened on a simulated board of this test's own rig, and small helpers that change
// the current choices the way the per-card output does: through GetSettings and SetSettings.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "boardsettings/vexo_card2.h"
#include "card/board_info.h"
#include "card/vexo_board_scanner.h"
#include "field_copy.h"
#include "sim/sim_control.h"

struct SettingsTestBoard {
  // rigText like "4:0x10196500"; the first board of the scan is opened as card `cardIndex`.
  // `presets` are register values the first board of the rig holds before it is opened.
  explicit SettingsTestBoard(
      const std::string& rigText, std::uint32_t cardIndex = 0,
      std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> presets = {})
      : rig(rigText) {
    if (presets.size() != 0) {
      auto view = orvik::sim::BoardView::Attach(std::stoi(rigText), 0);
      EXPECT_TRUE(view.has_value());
      if (view) {
        for (const auto& [reg, value] : presets) view->SetRegister(reg, value);
      }
    }
    CVexoBoardScanner scanner(true);
    if (!scanner.GetBoardList().empty()) {
      info = scanner.GetBoardList().front();
      opened = card.OpenBoard(2, info, cardIndex);
    }
  }

  std::unique_ptr<BoardSettings> Settings() {
    auto record = std::make_unique<BoardSettings>();
    EXPECT_TRUE(card.GetSettings(record.get()));
    return record;
  }

  // Makes `text` the primary format, as far as the board's list has it.
  void SetPrimaryFormat(std::string_view text) {
    auto record = Settings();
    VideoFormatInfo wanted{};
    CopyText(wanted.text, text);
    std::uint32_t index = 0;
    ASSERT_TRUE(card.FindVideoFormatIndex(&wanted, &index)) << text;
    VideoFormatInfo format{};
    ASSERT_TRUE(card.GetVideoFormatInfo(index, &format));
    record->videoFormat = format;
    record->videoFormatIndex = index;
    ASSERT_TRUE(card.SetSettings(record.get()));
  }

  std::optional<orvik::sim::BoardView> View() const {
    return orvik::sim::BoardView::Attach(static_cast<int>(info.boardType), info.boardNumber);
  }

  orvik::sim::ScopedTestRig rig;  // first: outlives the card, which closes its board first
  BoardInfo info{};
  CVexoCard2 card;
  bool opened = false;
};
