// A CVexoCard opened on a simulated rig of its own, with the board's state read back directly
// through BoardView. The card records what it writes and switches, and can play a board whose
// register 18 never echoes the timing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "card/vexo_card.h"
#include "sim/sim_control.h"

namespace orvik::test {

class RecordingCard : public CVexoCard {
 public:
  struct Write {
    std::uint32_t reg, value, mask, shift;
  };

  bool WriteRegister(std::uint32_t reg, std::uint32_t value, std::uint32_t mask = 0xFFFFFFFF,
                     std::uint32_t shift = 0) override {
    writes.push_back({reg, value, mask, shift});
    return CVexoCard::WriteRegister(reg, value, mask, shift);
  }
  bool ReadRegister(std::uint32_t reg, std::uint32_t& value, std::uint32_t mask = 0xFFFFFFFF,
                    std::uint32_t shift = 0) override {
    if (reg == 18) {
      ++echoReads;
      if (neverEchoes) {
        value = 0;
        return true;
      }
    }
    return CVexoCard::ReadRegister(reg, value, mask, shift);
  }
  bool SwitchBitfile(std::uint32_t id, std::uint32_t bitfile) override {
    switches.emplace_back(id, bitfile);
    return CVexoCard::SwitchBitfile(id, bitfile);
  }

  // Values written to one register's field, in order.
  std::vector<std::uint32_t> ValuesWritten(std::uint32_t reg, std::uint32_t mask) const {
    std::vector<std::uint32_t> values;
    for (const Write& w : writes)
      if (w.reg == reg && w.mask == mask) values.push_back(w.value);
    return values;
  }

  std::uint32_t FrameBytes() const { return frameBytes; }
  std::uint32_t FrameCount() const { return frameCount; }
  std::byte* FrameBufferBase() const { return frameBufferBase; }

  std::vector<Write> writes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> switches;
  bool neverEchoes = false;
  int echoReads = 0;
};

// Board 0 of `type` on a rig of its own.
class CardOnRig {
 public:
  explicit CardOnRig(const std::string& rigSpec, int type = 4) : rig_(rigSpec) {
    opened_ = card.Open(0, false, type, nullptr);
    view_ = orvik::sim::BoardView::Attach(type, 0);
  }
  bool Ready() const { return opened_ && view_.has_value(); }
  orvik::sim::BoardView& View() { return *view_; }
  std::uint32_t Reg(std::uint32_t reg) const { return view_->Register(reg); }
  std::uint32_t Field(std::uint32_t reg, std::uint32_t mask, std::uint32_t shift) const {
    return (view_->Register(reg) & mask) >> shift;
  }

 private:
  orvik::sim::ScopedTestRig rig_;
  bool opened_ = false;
  std::optional<orvik::sim::BoardView> view_;

 public:
  RecordingCard card;  // closes before the rig goes away
};

}  // namespace orvik::test
