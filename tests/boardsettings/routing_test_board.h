// A CVexoCard2 on a simulated board of this test's own rig, for the routing, frame-write, LUT and
// keyer tests: the capability flags can be changed (to reach the paths of boards without mixer
// registers or analog output) and the mapping of the register space can be made to fail or to
// come out short.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "boardsettings/vexo_card2.h"
#include "card/board_info.h"
#include "card/vexo_board_scanner.h"
#include "field_copy.h"
#include "sim/sim_control.h"

class RoutingTestCard : public CVexoCard2 {
 public:
  void SetHasMixerRegisters(bool on) { hasMixerRegisters = on; }
  void SetHasAnalogOutput(bool on) { hasAnalogOutput = on; }
  void SetHasLUT(bool on) { hasLUT = on; }
  void FailRegisterMapping() { failMapping_ = true; }
  // The register space maps with at most `bytes` bytes (effective from the next mapping).
  void LimitRegisterMapping(std::uint32_t bytes) { mappingLimit_ = bytes; }

  bool MapRegisters() override {
    if (failMapping_) return false;
    if (!CVexoCard2::MapRegisters()) return false;
    if (mappingLimit_) mappedRegionSize = std::min(mappedRegionSize, *mappingLimit_);
    return true;
  }

 private:
  bool failMapping_ = false;
  std::optional<std::uint32_t> mappingLimit_;
};

struct RoutingBoard {
  // rigText like "4:0x10196500"; the first board of the scan is opened.
  explicit RoutingBoard(const std::string& rigText) : rig(rigText) {
    CVexoBoardScanner scanner(true);
    if (!scanner.GetBoardList().empty()) {
      info = scanner.GetBoardList().front();
      opened = card.OpenBoard(2, info, 0);
    }
    view = orvik::sim::BoardView::Attach(static_cast<int>(info.boardType), info.boardNumber);
  }

  std::unique_ptr<BoardSettings> Settings() {
    auto record = std::make_unique<BoardSettings>();
    EXPECT_TRUE(card.GetSettings(record.get()));
    return record;
  }
  // Changes the current choices the way the per-card output does: out, change, back in.
  void Change(const std::function<void(BoardSettings&)>& change) {
    auto record = Settings();
    change(*record);
    ASSERT_TRUE(card.SetSettings(record.get()));
  }

  // 1080i, single link, analog picture output, SDI input, no secondary format: the plainest
  // routing, whatever defaults the board chose.
  void UsePlainOutputs() {
    Change([](BoardSettings& s) {
      s.videoFormat.formatCode = 1;
      s.sdi1Output.value = 0;
      s.sdi1OutputIndex = 0;
      s.sdi2OutputIndex = 0;
      s.analogOutput.value2 = 0;
      s.analogOutputIndex = 0;
      s.videoInput.value1 = 0;
      s.secondaryFormatIndex = 0;
    });
  }

  std::uint32_t Reg(std::uint32_t reg) const { return view->Register(reg); }
  std::uint32_t Field(std::uint32_t reg, std::uint32_t mask, std::uint32_t shift) const {
    return (view->Register(reg) & mask) >> shift;
  }
  // Byte `byteIndex` of a routing register.
  std::uint32_t Route(std::uint32_t reg, std::uint32_t byteIndex) const {
    return Field(reg, 0xFFu << (8 * byteIndex), 8 * byteIndex);
  }

  orvik::sim::ScopedTestRig rig;  // first: outlives the card, which closes its board first
  BoardInfo info{};
  RoutingTestCard card;
  bool opened = false;
  std::optional<orvik::sim::BoardView> view;
};

// A little-endian word of a byte image (the order in which the words reach the card).
inline std::uint32_t WordAt(std::span<const std::uint8_t> bytes, std::size_t index) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes.data() + index * 4, 4);
  return word;
}
