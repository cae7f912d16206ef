// The autocirculate pass-through: records per command, the checks made before any request, and
// the report of a failed transfer.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "driver/byte_order.h"
#include "driver_test_rig.h"

namespace {

// Opens board 0 with the error display on, then clears the request log so that only the requests
// each test makes are counted.
class AutoCirculateRequests : public DriverRigTest {
 protected:
  void SetUp() override {
    DriverRigTest::SetUp();
    ASSERT_TRUE(driver_.Open(0, true, BOARDTYPE_DRIVER_B, nullptr));
    orvik::sim::ClearRequestLog();
  }
  // Closes the driver before the base rig is torn down.
  void TearDown() override {
    driver_.Close();
    DriverRigTest::TearDown();
  }
  // Transfer commands carry the transfer record as block 0 and the status block as block 1.
  // Callers add any further blocks themselves.
  AutoCirculateCommand TransferCommand(std::uint32_t number) {
    AutoCirculateCommand command;
    command.command = number;
    command.blocks[0] = transfer_;
    command.blocks[1] = status_;
    return command;
  }
  // Writes the audio buffer address and byte count into the transfer record, in little-endian
  // order, at their fixed offsets, where the audio checks below find them.
  void SetAudio(std::uint64_t address, std::uint32_t bytes) {
    driver_bytes::StoreLittleEndian<std::uint64_t>(transfer_, kTransferAudioBufferOffset, address);
    driver_bytes::StoreLittleEndian<std::uint32_t>(transfer_, kTransferAudioByteCountOffset, bytes);
  }
  TestDriver driver_;
  std::array<std::byte, kAutoCirculateTransferBytes> transfer_{};
  std::array<std::byte, kAutoCirculateTransferStatusBytes> status_{};
};

// Every listed command goes out as one 56-byte request with id 6 and flags 2, carrying the command
// number at byte 24 and field2 at byte 28. Field3 reaches byte 32 only for commands 7 and 10, and
// field4 reaches byte 36 only for 10. The first option byte reaches byte 44 only for command 3. In
// all other cases those bytes are zero.
TEST_F(AutoCirculateRequests, ControlCommandsTravelInTheShortRecord) {
  AutoCirculateCommand command;
  command.field2 = 0x22;
  command.field3 = 0x33;
  command.field4 = 0x44;
  command.field5 = 0x55;
  command.options = {9, 8, 7, 6, 5, 4, 3, 2};

  for (const std::uint32_t number : {1u, 2u, 3u, 6u, 7u, 9u, 10u}) {
    orvik::sim::ClearRequestLog();
    command.command = number;
    ASSERT_TRUE(driver_.AutoCirculate(command)) << number;
    const std::vector<LoggedRequest> log = Requests();
    ASSERT_EQ(log.size(), 1u);
    const LoggedRequest& r = log[0];
    EXPECT_EQ(r.bytes.size(), 56u);
    EXPECT_EQ(r.Id(), 6u);
    EXPECT_EQ(r.Flags(), 2u);
    EXPECT_EQ(r.U32(24), number);
    EXPECT_EQ(r.U32(28), 0x22u);
    EXPECT_EQ(r.U32(32), number == 7 || number == 10 ? 0x33u : 0u) << number;
    EXPECT_EQ(r.U32(36), number == 10 ? 0x44u : 0u) << number;
    EXPECT_EQ(r.U8(44), number == 3 ? 9u : 0u) << number;
  }
}

// With field6 set to 1, command 0 goes out as the 56-byte id-6 record, with field5 at byte 40 and
// the eight options at bytes 44 to 51. With field6 set to 2, it goes out as the 88-byte id-18
// record, with the options at bytes 72 to 79.
TEST_F(AutoCirculateRequests, CommandZeroTakesTheLongRecordForMoreThanOneChannel) {
  AutoCirculateCommand command;
  command.field2 = 2;
  command.field5 = 5;
  command.field6 = 1;
  command.options = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(driver_.AutoCirculate(command));
  command.field6 = 2;
  ASSERT_TRUE(driver_.AutoCirculate(command));

  const std::vector<LoggedRequest> log = Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].Id(), 6u);
  EXPECT_EQ(log[0].bytes.size(), 56u);
  EXPECT_EQ(log[0].U32(28), 2u);
  EXPECT_EQ(log[0].U32(40), 5u);
  EXPECT_EQ(log[0].U8(44), 1u);
  EXPECT_EQ(log[0].U8(51), 8u);
  EXPECT_EQ(log[1].Id(), 18u);
  EXPECT_EQ(log[1].bytes.size(), 88u);
  EXPECT_EQ(log[1].U32(44), 2u);
  EXPECT_EQ(log[1].U8(72), 1u);
  EXPECT_EQ(log[1].U8(79), 8u);
}

TEST_F(AutoCirculateRequests, MissingBlocksAndUnknownCommandsFailBeforeAnyRequest) {
  std::array<std::byte, 8> tooShort{};
  struct Case {
    std::uint32_t command;
    bool first;
    bool second;
  };
  // Commands 4, 5, 13 and 14 get no usable block, and 8, 11 and 12 lack one of their two. Commands
  // 15 and 200 fail even with both blocks present. An absent second block is an 8-byte span, not
  // an empty one.
  const Case cases[] = {{4, false, false},  {5, false, false},  {8, false, true},
                        {8, true, false},   {11, true, false},  {12, false, true},
                        {13, false, false}, {14, false, false}, {15, true, true},
                        {200, true, true}};
  for (const Case& c : cases) {
    AutoCirculateCommand command;
    command.command = c.command;
    command.blocks[0] = c.first ? std::span<std::byte>(transfer_) : std::span<std::byte>();
    command.blocks[1] = c.second ? std::span<std::byte>(status_) : std::span<std::byte>(tooShort);
    EXPECT_FALSE(driver_.AutoCirculate(command)) << c.command;
  }
  // Nothing reached the simulated driver, and no message box was shown for any of these refusals.
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(boxes_->Shown().empty());
}

TEST_F(AutoCirculateRequests, AudioMustBeWholeWordsBeforeAnyRequest) {
  // alignas(8) makes the buffer address a multiple of 4, so aligned passes the address check and
  // aligned + 2 fails it.
  alignas(8) std::array<std::byte, 64> audio{};
  struct Case {
    std::uint64_t address;
    std::uint32_t bytes;
    const char* text;
  };
  const std::uint64_t aligned = reinterpret_cast<std::uintptr_t>(audio.data());
  const Case cases[] = {
      {aligned, 6, "TransferAutoCirculate failed - audio buffer size not mod 4"},
      {aligned + 2, 8, "TransferAutoCirculate failed - audio buffer address not mod 4"},
  };
  // Each transfer command applies both checks, showing the matching text in a box and sending no
  // request.
  for (const std::uint32_t number : {8u, 11u, 12u}) {
    for (const Case& c : cases) {
      boxes_->Clear();
      SetAudio(c.address, c.bytes);
      AutoCirculateCommand command = TransferCommand(number);
      EXPECT_FALSE(driver_.AutoCirculate(command));
      EXPECT_EQ(boxes_->Shown(), std::vector<std::string>{DriverBox(c.text)}) << number;
    }
  }
  EXPECT_TRUE(Requests().empty());

  // With an aligned address and 8 bytes, the same command goes through, so the refusals above came
  // from the audio values.
  SetAudio(aligned, 8);
  AutoCirculateCommand command = TransferCommand(8);
  EXPECT_TRUE(driver_.AutoCirculate(command));
}

// Marks bytes 0 and 167 of the transfer record and the first byte of the routing and time-values
// blocks, so their placement in each request can be found.
TEST_F(AutoCirculateRequests, TransferRecordsAndTheirAnswer) {
  transfer_[0] = std::byte{0xA5};
  transfer_[167] = std::byte{0x5A};
  status_.fill(std::byte{0xEE});
  std::array<std::byte, kAutoCirculateRoutingBytes> routing{};
  routing[0] = std::byte{0x31};
  std::array<std::byte, kAutoCirculateTimeValuesBytes> times{};
  times[0] = std::byte{0x41};

  struct Case {
    std::uint32_t command;
    std::uint32_t id;
    std::size_t bytes;
  };
  // Commands 8, 11 and 12 send ids 9, 12 and 14 in records of 360, 608 and 648 bytes. The transfer
  // record starts at byte 24. The routing block follows at byte 360 for commands 11 and 12, and
  // the time values at byte 608 for command 12 only.
  const Case cases[] = {{8, 9, 360}, {11, 12, 608}, {12, 14, 648}};
  for (const Case& c : cases) {
    orvik::sim::ClearRequestLog();
    AutoCirculateCommand command = TransferCommand(c.command);
    command.blocks[2] = routing;
    command.blocks[3] = times;
    ASSERT_TRUE(driver_.AutoCirculate(command)) << c.command;
    const std::vector<LoggedRequest> log = Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Id(), c.id);
    EXPECT_EQ(log[0].Flags(), 1u);
    EXPECT_EQ(log[0].bytes.size(), c.bytes);
    EXPECT_EQ(log[0].U8(24), 0xA5u);
    EXPECT_EQ(log[0].U8(24 + 167), 0x5Au);
    if (c.command >= 11) {
      EXPECT_EQ(log[0].U8(360), 0x31u);
    }
    if (c.command == 12) {
      EXPECT_EQ(log[0].U8(608), 0x41u);
    }
    // The simulated driver answers an empty status, which reaches the caller's block.
    EXPECT_EQ(status_[0], std::byte{0});
    // Refilled with 0xEE so the next command must again write the status block.
    status_.fill(std::byte{0xEE});
  }
}

// Command 4 fills the whole caller block: bytes 0 and 79, set to 0xEE beforehand, both hold the
// driver's zero answer afterwards.
TEST_F(AutoCirculateRequests, QueriesCopyTheirAnswerIntoTheCallersBlocks) {
  std::array<std::byte, kAutoCirculateStatusAnswerBytes> statusAnswer{};
  statusAnswer.fill(std::byte{0xEE});
  AutoCirculateCommand get;
  get.command = 4;
  get.field2 = 3;
  get.blocks[0] = statusAnswer;
  ASSERT_TRUE(driver_.AutoCirculate(get));
  EXPECT_EQ(statusAnswer[0], std::byte{0});
  EXPECT_EQ(statusAnswer[79], std::byte{0});

  std::array<std::byte, kAutoCirculateFrameStampBytes> stamp{};
  stamp[0] = std::byte{0x66};
  std::array<std::byte, kAutoCirculateTimeValuesBytes> times{};
  times[0] = std::byte{0x77};
  // Command 13 sends id 15 in 208 bytes, with field2 at byte 28 and field3 at byte 32. The frame
  // stamp goes from byte 40 and the time values from byte 168, and both caller blocks are
  // overwritten by the answer.
  AutoCirculateCommand frameStamp;
  frameStamp.command = 13;
  frameStamp.field2 = 1;
  frameStamp.field3 = 2;
  frameStamp.blocks[0] = stamp;
  frameStamp.blocks[1] = times;
  orvik::sim::ClearRequestLog();
  ASSERT_TRUE(driver_.AutoCirculate(frameStamp));
  const std::vector<LoggedRequest> log = Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Id(), 15u);
  EXPECT_EQ(log[0].bytes.size(), 208u);
  EXPECT_EQ(log[0].U32(28), 1u);
  EXPECT_EQ(log[0].U32(32), 2u);
  EXPECT_EQ(log[0].U8(40), 0x66u);
  EXPECT_EQ(log[0].U8(168), 0x77u);
  EXPECT_EQ(stamp[0], std::byte{0});  // the driver's (empty) answer came back
  EXPECT_EQ(times[0], std::byte{0});
}

TEST_F(AutoCirculateRequests, FailedTransferIsReportedWithTheSystemsText) {
  // A closed object keeps the error display it was opened with, and its request finds no device.
  TestDriver closed;
  ASSERT_TRUE(closed.Open(0, true, BOARDTYPE_DRIVER_B, nullptr));
  closed.Close();
  boxes_->Clear();
  AutoCirculateCommand command = TransferCommand(8);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(closed.AutoCirculate(command));
  const std::string printed = testing::internal::GetCapturedStdout();
  // The expected text is the system's message for an invalid handle. It is printed after the fixed
  // prefix and is also the box text.
  const std::string reason = orvik::win::FormatMessageText(orvik::win::kErrorInvalidHandle);
  EXPECT_EQ(printed, "AutoCirculate transfer failed: " + reason + "\n");
  EXPECT_EQ(boxes_->Shown(), std::vector<std::string>{DriverBox(reason)});

  // Without error display nothing is shown or printed.
  TestDriver quiet;
  // Opened with the error display off, the same failure only returns false.
  ASSERT_TRUE(quiet.Open(0, false, BOARDTYPE_DRIVER_B, nullptr));
  quiet.Close();
  boxes_->Clear();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(quiet.AutoCirculate(command));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(boxes_->Shown().empty());
}

}  // namespace
