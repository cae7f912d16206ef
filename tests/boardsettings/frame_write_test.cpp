// Frame write, black frame and RGB range on the simulated board: the frames alternate between
// frames 0 and 1 as the board's output-frame register shows, a failed transfer leaves the output
// alone, the LUT is reloaded with every frame, and the range bits follow the RGB level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "boardsettings/lut_file.h"
#include "routing_test_board.h"

namespace {

// The tests read this register to see which frame the board outputs. A successful WriteFrame is
// expected to move it between 0 and 1, and a failed one to leave it as it was.
constexpr std::uint32_t kOutputFrameRegister = 3;  // channel 1
// Each test frame holds kFrameBytes / 4 = 1024 words from Pattern, and every WriteFrame call
// passes this value as the length.
constexpr std::uint32_t kFrameBytes = 4096;

// Frames built from different seeds differ, so each one can be found on its own in frame memory.
// Word i is seed * 0x9E3779B9 + i * 0x01000193, wrapping modulo 2^32. For seed 1, word 0 is
// 0x9E3779B9 and word 1 is 0x9F377B4C.
std::vector<std::uint32_t> Pattern(std::uint32_t seed) {
  std::vector<std::uint32_t> words(kFrameBytes / 4);
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = seed * 0x9E3779B9u + static_cast<std::uint32_t>(i) * 0x01000193u;
  }
  return words;
}

// Where the bytes of `words` lie in the board's frame memory; npos when they are not there.
std::size_t FindInFrameMemory(const orvik::sim::BoardView& view,
                              const std::vector<std::uint32_t>& words) {
  // The words are compared as raw bytes in host order, as the pointer cast below lays them out.
  const auto memory = view.FrameMemory();
  const auto* first = reinterpret_cast<const std::byte*>(words.data());
  const auto* last = first + words.size() * 4;
  // std::search returns the first match, so the lowest byte offset wins if the bytes occur more
  // than once.
  const auto at = std::search(memory.begin(), memory.end(), first, last);
  // The result is a byte offset, not a word index. A frame found at a positive offset lies behind
  // frame 0.
  return at == memory.end() ? std::string::npos : static_cast<std::size_t>(at - memory.begin());
}

// Checks that the frame sits at offset 0, the start of frame 0. std::equal reads words.size() * 4
// bytes from the start of memory, so memory must be at least that long.
bool StartsFrameMemory(const orvik::sim::BoardView& view, const std::vector<std::uint32_t>& words) {
  const auto memory = view.FrameMemory();
  return std::equal(reinterpret_cast<const std::byte*>(words.data()),
                    reinterpret_cast<const std::byte*>(words.data()) + words.size() * 4,
                    memory.begin());
}

// A null pixel pointer still gets true back. Neither the output-frame register nor register 1
// changes, and register 1 is preset to a marker so that any rewrite would show.
TEST(WriteFrame, NullPixelsLeaveTheCardAlone) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  board.view->SetRegister(kOutputFrameRegister, 0);
  board.view->SetRegister(1, 0x5A5A0000);
  EXPECT_TRUE(board.card.WriteFrame(nullptr, kFrameBytes, 0, 0));
  EXPECT_EQ(board.Reg(kOutputFrameRegister), 0u);
  EXPECT_EQ(board.Reg(1), 0x5A5A0000u);
}

// With output frame 0, the first write lands in frame 1 and the output switches to 1. The second
// write lands in frame 0 and the output switches back to 0. Frame 1's bytes survive the second
// write, so the frame on show is never overwritten.
TEST(WriteFrame, AlternatesBetweenFramesZeroAndOne) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  board.view->SetRegister(kOutputFrameRegister, 0);
  const auto first = Pattern(1);
  const auto second = Pattern(2);

  ASSERT_TRUE(board.card.WriteFrame(first.data(), kFrameBytes, 0, 0));
  EXPECT_EQ(board.Reg(kOutputFrameRegister), 1u);
  const std::size_t firstAt = FindInFrameMemory(*board.view, first);
  ASSERT_NE(firstAt, std::string::npos);
  EXPECT_GT(firstAt, 0u);  // frame 1, behind frame 0

  // The second frame goes to the frame not on show, frame 0, and the output then moves to 0.
  ASSERT_TRUE(board.card.WriteFrame(second.data(), kFrameBytes, 0, 0));
  EXPECT_EQ(board.Reg(kOutputFrameRegister), 0u);
  EXPECT_TRUE(StartsFrameMemory(*board.view, second));
  // The frame that went out before is still whole in frame 1.
  EXPECT_EQ(FindInFrameMemory(*board.view, first), firstAt);
}

// With output frame 5 the frame is still written at offset 0 and the output becomes 0. Any value
// other than 0 is treated like frame 1, not like an invalid value.
TEST(WriteFrame, AnOutputFrameOtherThanZeroSendsTheFrameToZero) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  board.view->SetRegister(kOutputFrameRegister, 5);
  const auto frame = Pattern(3);
  ASSERT_TRUE(board.card.WriteFrame(frame.data(), kFrameBytes, 0, 0));
  EXPECT_EQ(board.Reg(kOutputFrameRegister), 0u);
  EXPECT_TRUE(StartsFrameMemory(*board.view, frame));
}

// With the simulated DMA failing, WriteFrame returns false and sets the error text. The output
// frame stays 0, and no byte of the pattern reaches frame memory.
TEST(WriteFrame, FailedTransferKeepsTheOutputFrame) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  board.view->SetRegister(kOutputFrameRegister, 0);
  board.view->FailDma(true);
  const auto frame = Pattern(4);
  EXPECT_FALSE(board.card.WriteFrame(frame.data(), kFrameBytes, 0, 0));
  // The failure is turned off right after the call, so only WriteFrame's own transfer sees it.
  board.view->FailDma(false);
  EXPECT_EQ(board.card.GetLastError(), "DMA Write Frame Failed");
  EXPECT_EQ(board.Reg(kOutputFrameRegister), 0u);
  EXPECT_EQ(FindInFrameMemory(*board.view, frame), std::string::npos);
}

// The third WriteFrame argument ends up in bits 1–4 of register 1 and the fourth in bit 10. Bits
// 12 and 0, preset to 1, must come back cleared.
TEST(WriteFrame, SetsTheChannelUpForTheFrame) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  board.UsePlainOutputs();
  board.view->SetRegister(1, 0x1000 | 0x1);  // bit 12 and channel mode set
  const auto frame = Pattern(5);
  ASSERT_TRUE(board.card.WriteFrame(frame.data(), kFrameBytes, 4, 1));
  EXPECT_EQ(board.Field(1, 0x1000, 12), 0u);
  EXPECT_EQ(board.Field(1, 0x1, 0), 0u);
  EXPECT_EQ(board.Field(1, 0x1E, 1), 4u);       // frame-buffer format
  EXPECT_EQ(board.Field(1, 0x400, 10), 1u);     // bit 10 as asked
  EXPECT_EQ(board.Field(68, 0x60000, 17), 0u);  // colour correction off without the LUT
  // Rebuilt for the 10-bit RGB store: the first output takes the colour-space stage.
  EXPECT_EQ(board.Route(136, 1), 136u);
  EXPECT_EQ(board.Route(138, 1), 5u);
}

// A card that was never opened, with only the rig alive, fails both WriteFrame and WriteBlackFrame
// and reports "Board Not Opened".
TEST(WriteFrame, ClosedBoardFails) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  CVexoCard2 card;
  const auto frame = Pattern(6);
  EXPECT_FALSE(card.WriteFrame(frame.data(), kFrameBytes, 0, 0));
  EXPECT_EQ(card.GetLastError(), "Board Not Opened");
  EXPECT_FALSE(card.WriteBlackFrame());
}

// ---- the LUT with every frame ----

std::vector<std::uint8_t> RampLUT() {
  // Byte i is (i * 13 + 1) truncated to 8 bits: byte 0 is 1, byte 1 is 14, and byte 20 is 261 mod
  // 256 = 5. Neighbouring bytes differ, so a misplaced word is caught.
  std::vector<std::uint8_t> image(kLutImageBytes);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 1);
  return image;
}

// SetLUT loads the image, then the LUT registers are zeroed behind the card's back. The following
// WriteFrame must put all 1536 words back, so the card reloads the stored image with every frame,
// not just on SetLUT.
TEST(WriteFrame, ReloadsTheLUTWithEveryFrame) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  board.UsePlainOutputs();
  const auto lut = RampLUT();
  ASSERT_TRUE(board.card.SetLUT(true, lut.data()));
  // 1536 words starting at register 512 cover registers 512 to 2047. Register 2048, just past the
  // end, is checked below.
  for (std::uint32_t i = 0; i < 1536; ++i) board.view->SetRegister(512 + i, 0);

  const auto frame = Pattern(7);
  ASSERT_TRUE(board.card.WriteFrame(frame.data(), kFrameBytes, 4, 0));
  for (std::uint32_t i = 0; i < 1536; ++i) {
    // ASSERT stops at the first wrong word and names its index instead of printing up to 1536
    // failures.
    ASSERT_EQ(board.Reg(512 + i), WordAt(lut, i)) << "word " << i;
  }
  // Register 2048 staying 0 shows the reload writes no more than the 1536 LUT words.
  EXPECT_EQ(board.Reg(2048), 0u);
  EXPECT_EQ(board.Field(68, 0x60000, 17), 1u);
  // The LUT feeds the colour-space stage of the RGB store.
  EXPECT_EQ(board.Route(136, 0), 136u);
  EXPECT_EQ(board.Route(136, 1), 132u);
}

// The LUT is enabled, but the register window ends at byte 2047 * 4 = 8188, so register 2047
// cannot be reached. WriteFrame fails with "Could Not Load LUT" before any transfer: the output
// frame stays 0, the marker in register 2046 survives (no partial LUT write), and the frame never
// lands.
TEST(WriteFrame, WithoutARegisterWindowForTheLUTNothingIsWritten) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  board.Change([](BoardSettings& s) { s.lutEnabled = 1; });
  board.card.LimitRegisterMapping(2047 * 4);  // one word short of the LUT's end
  board.view->SetRegister(kOutputFrameRegister, 0);
  // Register 2046 is the last LUT word inside the window, so a partial LUT write would overwrite
  // this marker.
  board.view->SetRegister(2046, 0x77);

  const auto frame = Pattern(8);
  EXPECT_FALSE(board.card.WriteFrame(frame.data(), kFrameBytes, 0, 0));
  EXPECT_EQ(board.card.GetLastError(), "Could Not Load LUT");
  EXPECT_EQ(board.Reg(kOutputFrameRegister), 0u);
  EXPECT_EQ(board.Reg(2046), 0x77u);
  EXPECT_EQ(FindInFrameMemory(*board.view, frame), std::string::npos);
}

// ---- black frame ----

TEST(WriteBlackFrame, SendsZerosInTheBoardsBlackFormat) {
  // Pairs each rig with the format its black frame is expected to set in bits 1–4 of register 1.
  struct Case {
    const char* rig;
    std::uint32_t format;
  };
  for (const Case& c : {Case{"4:0x10196500", 4}, Case{"4:0x10174700", 7}}) {
    SCOPED_TRACE(c.rig);
    RoutingBoard board(c.rig);
    ASSERT_TRUE(board.opened);
    // Output frame 1 is preset so the black frame should go to frame 0. Frame memory is prefilled
    // with 0xFF so any zero written there shows.
    board.view->SetRegister(kOutputFrameRegister, 1);
    auto memory = board.view->MutableFrameMemory();
    std::fill_n(memory.begin(), 65536, std::byte{0xFF});
    ASSERT_TRUE(board.card.WriteBlackFrame());
    EXPECT_EQ(board.Reg(kOutputFrameRegister), 0u);
    // Only the first 65536 bytes, the span prefilled above, are checked for zeros.
    const auto written = board.view->FrameMemory().first(65536);
    EXPECT_TRUE(
        std::all_of(written.begin(), written.end(), [](std::byte b) { return b == std::byte{0}; }));
    EXPECT_EQ(board.Field(1, 0x1E, 1), c.format);
  }
}

// WriteBlackFrame returns true even when the DMA fails, and the output frame stays at 1. Callers
// cannot tell from the return value whether black went out; only the register tells.
TEST(WriteBlackFrame, AnswersTrueEvenWhenTheTransferFails) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  board.view->SetRegister(kOutputFrameRegister, 1);
  board.view->FailDma(true);
  EXPECT_TRUE(board.card.WriteBlackFrame());
  board.view->FailDma(false);
  EXPECT_EQ(board.Reg(kOutputFrameRegister), 1u);
}

// 0x10000 * 0x10000 is 2^32, one more than a 32-bit value holds. This test only requires that such
// a raster is refused, with false returned and output frame 1 kept.
TEST(WriteBlackFrame, ARasterNoTransferCanCarryIsRefused) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  board.Change([](BoardSettings& s) {
    s.videoFormat.rasterWidth = 0x10000;
    s.videoFormat.rasterLines = 0x10000;
  });
  board.view->SetRegister(kOutputFrameRegister, 1);
  EXPECT_FALSE(board.card.WriteBlackFrame());
  EXPECT_EQ(board.Reg(kOutputFrameRegister), 1u);
}

// ---- RGB range ----

TEST(ApplyRGBRange, FullRangeSetsAndLegalRangeClearsTheRangeBits) {
  RoutingBoard board("4:0x10196500");
  ASSERT_TRUE(board.opened);
  for (const std::uint32_t value : {1u, 0u, 7u}) {
    SCOPED_TRACE(value);
    const std::uint32_t full = value != 0 ? 1 : 0;
    // Bit 31 of registers 142 and 147 is set again on every pass, so each value has to clear it
    // anew.
    board.view->SetRegister(142, 0x80000000);
    board.view->SetRegister(147, 0x80000000);
    ASSERT_TRUE(board.card.ApplyRGBRange(value));
    EXPECT_EQ(board.Field(1, 0x1000000, 24), full);
    EXPECT_EQ(board.Field(5, 0x1000000, 24), full);
    EXPECT_EQ(board.Field(1, 0x10000, 16), 1u);
    EXPECT_EQ(board.Field(5, 0x10000, 16), 1u);
    EXPECT_EQ(board.Field(129, 0x80, 7), full);
    EXPECT_EQ(board.Field(130, 0x80, 7), full);
    EXPECT_EQ(board.Field(143, 0x80000000, 31), full);
    EXPECT_EQ(board.Field(148, 0x80000000, 31), full);
    EXPECT_EQ(board.Field(142, 0x80000000, 31), 0u);
    EXPECT_EQ(board.Field(147, 0x80000000, 31), 0u);
  }
}

// On this board only register 1's range bit changes from the list above. Registers 129 and 142
// keep their preset values.
TEST(ApplyRGBRange, BoardsOutsideTheRangeGroupKeepTheirOtherRegisters) {
  RoutingBoard board("4:0x10184500");
  ASSERT_TRUE(board.opened);
  board.view->SetRegister(129, 0);
  board.view->SetRegister(142, 0x80000000);
  ASSERT_TRUE(board.card.ApplyRGBRange(1));
  EXPECT_EQ(board.Field(1, 0x1000000, 24), 1u);
  EXPECT_EQ(board.Reg(129), 0u);
  EXPECT_EQ(board.Reg(142), 0x80000000u);
  EXPECT_EQ(board.Field(5, 0x80, 7), 1u);  // channel 2 keeps its own picture
}

// Bit 7 of register 5 reads 1 only for HD with the keyer off and for SD. Format 19 sets
// progressive bit 15 of register 0, and format 33 sets bit 30 of registers 142 and 147.
TEST(ApplyRGBRange, Channel2FollowsTheKeyerAndThe2KFormats) {
  struct Case {
    const char* name;
    std::uint32_t formatCode;
    bool keyer;
    std::uint32_t channel2Bit, progressiveBit, sdBits;
  };
  const Case cases[] = {
      {"HD, keyer off", 1, false, 1, 0, 0},
      {"HD, keyer on", 1, true, 0, 0, 0},
      {"2K", 19, false, 0, 1, 0},
      {"SD", 33, false, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingBoard board("4:0x10196500");
    ASSERT_TRUE(board.opened);
    board.Change([&](BoardSettings& s) {
      s.videoFormat.formatCode = c.formatCode;
      s.keyerEnabled = c.keyer ? 1 : 0;
    });
    // Bit 15 of register 0 is preset to the opposite of the expected value, so each case shows
    // that ApplyRGBRange wrote it.
    board.view->SetRegister(0, c.progressiveBit == 0 ? 0x8000 : 0);
    ASSERT_TRUE(board.card.ApplyRGBRange(0));
    EXPECT_EQ(board.Field(5, 0x80, 7), c.channel2Bit);
    EXPECT_EQ(board.Field(0, 0x8000, 15), c.progressiveBit);
    EXPECT_EQ(board.Field(142, 0x40000000, 30), c.sdBits);
    EXPECT_EQ(board.Field(147, 0x40000000, 30), c.sdBits);
  }
}

}  // namespace
