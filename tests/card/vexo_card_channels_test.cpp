// Channels and frame stores on the simulated board: control fields, frame registers, frame
// addresses, DMA, the mapped register space and register write lists.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "card_on_rig.h"

namespace {

using orvik::test::CardOnRig;

// Checks the per-channel registers of the recording card on a simulated board: frame-buffer
// formats in the channel control register, host-access and output frame numbers, frame flipping,
// single control bits, frame and register addresses, DMA into frame memory, and applying and
// building register write lists. kChannels ties each channel number to its control, host-access
// and output registers, so one loop covers channels 1, 2, 9 and 10 and also channel 3, which lands
// on channel 1's registers. Each test presets registers through View and reads the result back
// through Reg or Field, so a check sees what reached the board rather than what the card believes.
struct ChannelCase {
  std::uint32_t channel, control, hostAccess, output;
};
// A channel number the card does not have addresses channel 1.
constexpr ChannelCase kChannels[] = {
    {1, 1, 2, 3}, {2, 5, 6, 7}, {9, 257, 289, 258}, {10, 260, 290, 261}, {3, 1, 2, 3}};

// The five-bit format is split: bits 0-3 go to control bits 1-4 and bit 4 goes to control bit 6.
// For example 23 (0b10111) puts 7 in bits 1-4 and 1 in bit 6.
TEST(FrameBufferFormat, SplitsTheFormatOverControlBits1to4And6) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  for (const ChannelCase& c : kChannels) {
    for (std::uint32_t format : {16u, 1u, 23u, 31u, 0u}) {
      SCOPED_TRACE(testing::Message() << "channel " << c.channel << " format " << format);
      // Starting from all ones lets the check below see any bit outside the format field that was
      // cleared.
      board.View().SetRegister(c.control, 0xFFFFFFFF);
      ASSERT_TRUE(board.card.SetFrameBufferFormat(c.channel, format, true));
      EXPECT_EQ(board.Field(c.control, 0x1E, 1), format & 0xF);
      EXPECT_EQ(board.Field(c.control, 0x40, 6), format >> 4);
      // ORing in the field bits 0x5E must restore all ones, so every other bit stayed set.
      EXPECT_EQ(board.Reg(c.control) | 0x5E, 0xFFFFFFFFu);  // nothing else touched
      std::uint32_t back = 99;
      ASSERT_TRUE(board.card.GetFrameBufferFormat(c.channel, back));
      EXPECT_EQ(back, format);
    }
  }
}

TEST(FrameBufferFormat, QRezOnChannel2IsRefusedWithoutAWrite) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  board.View().SetRegister(5, 0x2);
  // Format 10 is refused on channel 2, and register 5 keeps its preset value; channel 1 accepts
  // the same format.
  EXPECT_FALSE(board.card.SetFrameBufferFormat(2, 10, false));
  EXPECT_EQ(board.Reg(5), 0x2u);
  EXPECT_TRUE(board.card.SetFrameBufferFormat(1, 10, true));
}

TEST(FrameBufferFormat, GoverningFormatIsTheLargerFrame) {
  CardOnRig board("4:0x10322950");
  ASSERT_TRUE(board.Ready());
  // Frame geometry 16 is set first on this board so both channels can hold their formats.
  ASSERT_TRUE(board.card.SetFrameGeometry(16));
  ASSERT_TRUE(board.card.SetFrameBufferFormat(1, 1, true));
  ASSERT_TRUE(board.card.SetFrameBufferFormat(2, 16, true));
  std::uint32_t governing = 0;
  ASSERT_TRUE(board.card.GetGoverningFrameBufferFormat(governing));
  EXPECT_EQ(governing, 16u);
  ASSERT_TRUE(board.card.SetFrameBufferFormat(2, 0, true));  // same size: channel 1 wins
  ASSERT_TRUE(board.card.GetGoverningFrameBufferFormat(governing));
  EXPECT_EQ(governing, 1u);
}

// The values 4 + channel and 40 + channel differ per channel and per register, so a swapped
// register or channel shows up.
TEST(ChannelFrames, HostAccessAndOutputFramesUseTheChannelsRegisters) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  for (const ChannelCase& c : kChannels) {
    SCOPED_TRACE(c.channel);
    ASSERT_TRUE(board.card.SetHostAccessFrame(c.channel, 4 + c.channel));
    ASSERT_TRUE(board.card.SetOutputFrame(c.channel, 40 + c.channel));
    EXPECT_EQ(board.Reg(c.hostAccess), 4 + c.channel);
    EXPECT_EQ(board.Reg(c.output), 40 + c.channel);
    std::uint32_t frame = 0;
    ASSERT_TRUE(board.card.GetOutputFrame(c.channel, frame));
    EXPECT_EQ(frame, 40 + c.channel);
    ASSERT_TRUE(board.card.GetHostAccessFrame(c.channel, frame));
    EXPECT_EQ(frame, 4 + c.channel);
  }
}

TEST(ChannelFrames, FlipExchangesTheTwoFrameRegisters) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  for (const ChannelCase& c : kChannels) {
    SCOPED_TRACE(c.channel);
    board.View().SetRegister(c.hostAccess, 3);
    board.View().SetRegister(c.output, 8);
    // Channel 3 is accepted by the setters above but refused by FlipFrames, which then must leave
    // the registers untouched.
    if (c.channel == 3) {
      EXPECT_FALSE(board.card.FlipFrames(c.channel));
      EXPECT_EQ(board.Reg(c.hostAccess), 3u);
      continue;
    }
    ASSERT_TRUE(board.card.FlipFrames(c.channel));
    EXPECT_EQ(board.Reg(c.hostAccess), 8u);
    EXPECT_EQ(board.Reg(c.output), 3u);
  }
}

TEST(ChannelControl, SingleBitsLandInTheirControlRegister) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  // Channels 9 and 10 use control registers 257 and 260.
  ASSERT_TRUE(board.card.SetChannelControlBit10(9, 1));
  EXPECT_EQ(board.Field(257, 0x400, 10), 1u);
  ASSERT_TRUE(board.card.SetChannelControlBit12(10, 1));
  EXPECT_EQ(board.Field(260, 0x1000, 12), 1u);
  std::uint32_t bit = 0;
  ASSERT_TRUE(board.card.GetChannelControlBit12(10, bit));
  EXPECT_EQ(bit, 1u);
  ASSERT_TRUE(board.card.SetChannel2ControlBit7(0x101));  // cut to 8 bits: 1
  EXPECT_EQ(board.Field(5, 0x80, 7), 1u);
  ASSERT_TRUE(board.card.SetChannel1ControlBit14(1));
  ASSERT_TRUE(board.card.SetChannel1ControlBit15(1));
  EXPECT_EQ(board.Reg(1) & 0xC000, 0xC000u);
  ASSERT_TRUE(board.card.GetChannel1ControlBit15(bit));
  EXPECT_EQ(bit, 1u);
  // Channel mode lands in bit 0 of channel 2's control register 5.
  ASSERT_TRUE(board.card.SetChannelMode(2, 1, true));
  EXPECT_EQ(board.Reg(5) & 1, 1u);
  std::uint32_t mode = 0;
  ASSERT_TRUE(board.card.GetChannelMode(2, mode));
  EXPECT_EQ(mode, 1u);
}

TEST(FrameAddress, IndexesTheMappedFrameMemory) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  const std::uint32_t frameBytes = board.card.FrameBytes();
  ASSERT_GT(frameBytes, 0u);
  // More than five frames are needed so that frame 5 lies inside the mapping.
  ASSERT_GT(board.card.FrameCount(), 5u);

  ASSERT_TRUE(board.card.SetHostAccessFrame(1, 5));
  std::byte* address = nullptr;
  ASSERT_TRUE(board.card.GetFrameAddress(1, address));
  ASSERT_NE(board.card.FrameBufferBase(), nullptr);
  // Frame address = base + frame * FrameBytes, here 5 * FrameBytes past the base.
  EXPECT_EQ(address, board.card.FrameBufferBase() + 5u * frameBytes);
  // The address is the board's own memory: what goes in there is frame 5 on the board.
  const std::uint32_t marker = 0xC0FFEE11;
  std::memcpy(address, &marker, sizeof marker);
  std::uint32_t onBoard = 0;
  std::memcpy(&onBoard, board.View().FrameMemory().data() + 5u * frameBytes, sizeof onBoard);
  EXPECT_EQ(onBoard, marker);

  // A frame number equal to FrameCount gives the base address, the same as frame 0.
  ASSERT_TRUE(board.card.SetHostAccessFrame(1, board.card.FrameCount()));
  ASSERT_TRUE(board.card.GetFrameAddress(1, address));
  EXPECT_EQ(address, board.card.FrameBufferBase());
}

TEST(DmaWriteFrame, PutsTheBytesIntoTheFrameOnTheBoard) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  std::vector<std::byte> frame(4096);
  // A repeating byte pattern, i * 7 cut to a byte, so a shifted or partial copy would not match.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::byte>(i * 7);
  ASSERT_TRUE(board.card.DmaWriteFrame(7, 2, frame, true));
  // Frame 2 starts at 2 * FrameBytes in the board's frame memory.
  const auto memory = board.View().FrameMemory().subspan(2u * board.card.FrameBytes(), 4096);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), memory.begin()));

  // A failing DMA must make DmaWriteFrame return false; the failure is switched off again
  // afterwards.
  board.View().FailDma(true);
  EXPECT_FALSE(board.card.DmaWriteFrame(7, 2, frame, true));
  board.View().FailDma(false);
}

TEST(RegisterAddress, AddressesRegistersInsideTheMappingOnly) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  std::byte* address = nullptr;
  // The returned pointer lies in the mapped register space, so a store through it is the
  // register's new value.
  ASSERT_TRUE(board.card.GetRegisterAddress(300, address));
  const std::uint32_t value = 0xA5A51234;
  std::memcpy(address, &value, sizeof value);
  EXPECT_EQ(board.Reg(300), value);
  // 2^30 registers times 4 bytes wraps to 0 in 32 bits: it must still be out of range.
  EXPECT_FALSE(board.card.GetRegisterAddress(0x40000000, address));
  // The highest register number is refused as well.
  EXPECT_FALSE(board.card.GetRegisterAddress(0xFFFFFFFF, address));
}

TEST(RegisterWriteList, AppliesEveryEntryInOrder) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  RegisterWriteList list;
  board.card.ClearRegisterWriteList(list);
  // An empty list applies without error.
  EXPECT_TRUE(board.card.ApplyRegisterWriteList(list));  // empty: nothing to do
  for (std::uint32_t i = 0; i < 14; ++i)
    ASSERT_TRUE(board.card.AddRegisterWrite(list, {300 + i, 0xFF, 0}, i + 1));
  // The fifteenth entry writes bits 8-15 of register 300, which the first entry already set in
  // bits 0-7.
  ASSERT_TRUE(board.card.AddRegisterWrite(list, {300, 0xFF00, 8}, 0xAB));  // the fifteenth
  EXPECT_FALSE(board.card.AddRegisterWrite(list, {400, 0xFF, 0}, 1));
  ASSERT_TRUE(board.card.ApplyRegisterWriteList(list));
  // Both fields of register 300 survive: 0xAB in bits 8-15 and 1 in bits 0-7, which shows that
  // entries apply in order and as masked merges.
  EXPECT_EQ(board.Reg(300), 0xAB01u);
  EXPECT_EQ(board.Reg(313), 14u);
  // The sixteenth entry was refused, so register 400 keeps 0.
  EXPECT_EQ(board.Reg(400), 0u);
}

TEST(RegisterWriteList, ACorruptCountWritesNothing) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  RegisterWriteList list;
  list.Clear();
  ASSERT_TRUE(list.Add({320, 0xFFFFFFFF, 0}, 5));
  // A count past the capacity makes Apply fail before any entry is written, including the valid
  // first one.
  list.count = 16;
  EXPECT_FALSE(board.card.ApplyRegisterWriteList(list));
  EXPECT_EQ(board.Reg(320), 0u);
}

TEST(BuildTestPatternRouting, TheBuiltListRoutesTheChannelOnTheBoard) {
  CardOnRig board("4:0x10196500");
  ASSERT_TRUE(board.Ready());
  RegisterWriteList list;
  list.Clear();
  // Channel 9 format 0 routes source 36 to register 138 bits 0-7, register 141 bits 16-23 and
  // register 164 bits 0-7.
  ASSERT_TRUE(board.card.BuildTestPatternRouting(list, 9, 0, false));
  ASSERT_TRUE(board.card.ApplyRegisterWriteList(list));
  EXPECT_EQ(board.Field(138, 0xFF, 0), 36u);
  EXPECT_EQ(board.Field(141, 0xFF0000, 16), 36u);
  EXPECT_EQ(board.Field(164, 0xFF, 0), 36u);
  list.Clear();
  // Format 10 on channel 1 has no route, so the build fails and the list stays empty.
  EXPECT_FALSE(board.card.BuildTestPatternRouting(list, 1, 10, true));
  EXPECT_EQ(list.count, 0u);
}

}  // namespace
