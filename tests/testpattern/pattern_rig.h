// A CVexoTestPattern on a simulated rig of its own (one type-4 board 0x10196500). The raster is
// set in the board's register 0 before the pattern object opens; what was drawn is read back from
// the board's frame memory through BoardView, decoded here independently of the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_control.h"
#include "testpattern/vexo_test_pattern.h"

namespace orvik::test {

// Records every DisplayError text instead of showing it.
class RecordingTestPattern : public CVexoTestPattern {
 public:
  bool DisplayError(std::string_view text) override {
    messages.emplace_back(text);
    return true;
  }
  std::vector<std::string> messages;
};

// A raster the card can be set to: video standard and frame geometry in register 0.
struct Raster {
  const char* name;
  std::uint32_t standard;
  std::uint32_t geometry;
};
inline constexpr Raster k1080{"1080", 0, 0};
inline constexpr Raster k1080Vanc{"1080Vanc", 0, 8};
inline constexpr Raster k720{"720", 1, 1};
inline constexpr Raster k525{"525", 2, 2};
inline constexpr Raster k625{"625", 3, 3};
inline constexpr Raster k2K{"2K", 5, 11};

// The test board keeps frames in 8 MB slots, twice that at the large geometries (8, 10 to 13).
inline std::size_t FrameSlotBytes(std::uint32_t geometry) {
  const bool large = geometry == 8 || (geometry >= 10 && geometry <= 13);
  return std::size_t{0x800000} * (large ? 2 : 1);
}

// Channel 1's frame registers: host-access frame in register 2, output frame in register 3.
inline constexpr std::uint32_t kHostAccessFrameRegister = 2;
inline constexpr std::uint32_t kOutputFrameRegister = 3;
inline constexpr std::uint32_t kChannel1ControlRegister = 1;

class PatternRig {
 public:
  static constexpr std::uint32_t kHostFrame = 3;
  static constexpr std::uint32_t kShownFrame = 5;

  PatternRig() : rig_("4:0x10196500"), view_(orvik::sim::BoardView::Attach(4, 0)) {}

  bool Ready() const { return view_.has_value(); }
  orvik::sim::BoardView& View() { return *view_; }

  // Sets the raster and the channel-1 frames, then opens the pattern object on the board.
  RecordingTestPattern& Open(const Raster& raster, std::uint32_t format) {
    geometry_ = raster.geometry;
    view_->SetRegister(0, raster.standard << 7 | raster.geometry << 3 | 5u);
    view_->SetRegister(kHostAccessFrameRegister, kHostFrame);
    view_->SetRegister(kOutputFrameRegister, kShownFrame);
    pattern_ = std::make_unique<RecordingTestPattern>();
    opened_ = pattern_->Open(0, false, 4, nullptr);
    pattern_->SetPatternFormat(format);
    return *pattern_;
  }
  bool Opened() const { return opened_; }

  std::size_t SlotBytes() const { return FrameSlotBytes(geometry_); }
  std::size_t FrameOffset(std::uint32_t frame) const { return frame * SlotBytes(); }

  // Fills `bytes` bytes of frame memory from `offset` with a byte value.
  void Fill(std::size_t offset, std::size_t bytes, std::byte value) {
    const auto memory = view_->MutableFrameMemory();
    std::memset(memory.data() + offset, static_cast<int>(value), bytes);
  }
  std::uint32_t Word(std::size_t byteOffset) const {
    std::uint32_t word = 0;
    std::memcpy(&word, view_->FrameMemory().data() + byteOffset, sizeof word);
    return word;
  }

 private:
  orvik::sim::ScopedTestRig rig_;
  std::optional<orvik::sim::BoardView> view_;
  std::uint32_t geometry_ = 0;
  bool opened_ = false;

 public:
  std::unique_ptr<RecordingTestPattern> pattern_;  // closes before the rig goes away
};

// One line of a 10-bit YCbCr frame (format 0) in board memory: six pixels in four words.
class Format0Line {
 public:
  Format0Line(const PatternRig& rig, std::size_t frameOffset, std::uint32_t wordsPerLine,
              std::uint32_t line)
      : rig_(rig), lineOffset_(frameOffset + std::size_t{line} * wordsPerLine * 4) {}

  std::uint32_t Y(std::uint32_t pixel) const {
    static constexpr int kYField[6] = {1, 3, 5, 7, 9, 11};
    return Field(pixel / 6, kYField[pixel % 6]);
  }
  std::uint32_t Cb(std::uint32_t pixel) const {
    static constexpr int kCbField[3] = {0, 4, 8};
    return Field(pixel / 6, kCbField[pixel % 6 / 2]);
  }
  std::uint32_t Cr(std::uint32_t pixel) const {
    static constexpr int kCrField[3] = {2, 6, 10};
    return Field(pixel / 6, kCrField[pixel % 6 / 2]);
  }

 private:
  // Field f of a group: word f / 3, bits 10 × (f % 3) up.
  std::uint32_t Field(std::uint32_t group, int field) const {
    const std::uint32_t word = rig_.Word(lineOffset_ + (std::size_t{group} * 4 + field / 3) * 4);
    return word >> (10 * (field % 3)) & 0x3FF;
  }
  const PatternRig& rig_;
  std::size_t lineOffset_;
};

}  // namespace orvik::test
