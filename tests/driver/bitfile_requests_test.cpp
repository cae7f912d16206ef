// Bit-file information (driver record and configuration flash) and the bit-file switch.
#include <gtest/gtest.h>

#include <set>

#include "driver_test_rig.h"
#include "sim/flash_image.h"

namespace {

class BitfileRequests : public DriverRigTest {
 protected:
  // 0x10196500 asks the driver; 0x10266400 keeps its header in the configuration flash;
  // 0x10113800 saves and restores 80 registers around a switch.
  std::string RigText() const override { return "4:0x10196500,4:0x10266400,4:0x10113800"; }
  // Opens the numbered board with the error display on, then clears the log so that the open's own
  // requests are not counted.
  TestDriver& OpenBoard(std::uint16_t number) {
    EXPECT_TRUE(driver_.Open(number, true, BOARDTYPE_DRIVER_B, nullptr));
    orvik::sim::ClearRequestLog();
    return driver_;
  }
  // Recognisable values, so each check can tell whether the call overwrote a field or kept the
  // caller's value.
  static BitFileInfo CallerRecord() {
    BitFileInfo info;
    info.designName = {'k', 'e', 'e', 'p'};
    info.bitstreamLength = 99;
    info.loadedBitfile = 7;
    info.checkValue = 5;
    return info;
  }
  TestDriver driver_;
};

// Board 0 is answered through one 1048-byte request with id 17 and flags 1. The loaded bit file
// and design name match the simulated board.
TEST_F(BitfileRequests, DriverRecordIsCopiedOut) {
  TestDriver& driver = OpenBoard(0);
  BitFileInfo info = CallerRecord();
  ASSERT_TRUE(driver.DriverGetBitFileInformation(info, 3));
  EXPECT_EQ(info.loadedBitfile, Board(4, 0).LoadedBitfile());
  EXPECT_EQ(FieldText(info.designName), orvik::sim::DescribeBitFile(0x10196500).designName);

  const std::vector<LoggedRequest> log = Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].bytes.size(), 1048u);
  EXPECT_EQ(log[0].Id(), 17u);
  EXPECT_EQ(log[0].Flags(), 1u);
}

// Board 1 takes its record from the flash header instead. Texts are cut to 16 characters, the
// record size is 1024, the other numbers are zero, and no id-17 request is made.
TEST_F(BitfileRequests, FlashHeaderIsReadWordByWord) {
  TestDriver& driver = OpenBoard(1);
  BitFileInfo info = CallerRecord();
  ASSERT_TRUE(driver.DriverGetBitFileInformation(info, 3));
  const orvik::sim::BitFileDescription expected = orvik::sim::DescribeBitFile(0x10266400);
  EXPECT_EQ(FieldText(info.designName), expected.designName.substr(0, 16));
  EXPECT_EQ(FieldText(info.partName), expected.partName.substr(0, 16));
  EXPECT_EQ(FieldText(info.date), expected.date.substr(0, 16));
  EXPECT_EQ(FieldText(info.time), expected.time.substr(0, 16));
  EXPECT_EQ(info.bitstreamLength, expected.bitstreamLength);
  EXPECT_EQ(info.recordSize, 1024u);
  EXPECT_EQ(info.checkValue, 0u);
  EXPECT_EQ(info.recordVersion, 0u);
  EXPECT_EQ(info.loadedBitfile, 0u);
  EXPECT_EQ(info.bitfileKind, 0u);

  // 64 words, each: address to 59, read command to 58, then 61.
  const auto addresses =
      RequestsWhere([](const LoggedRequest& r) { return r.IsRegisterAccess(59, 2); });
  ASSERT_EQ(addresses.size(), 64u);
  // Word addresses rise in steps of 4, reaching 252 for the 64th word, so 256 header bytes are
  // read.
  EXPECT_EQ(addresses[0].U32(28), 0u);
  EXPECT_EQ(addresses[63].U32(28), 252u);
  EXPECT_EQ(RequestsWhere([](const LoggedRequest& r) { return r.IsRegisterAccess(58, 2); }).size(),
            64u);
  EXPECT_EQ(RequestsWhere([](const LoggedRequest& r) { return r.IsRegisterAccess(61, 1); }).size(),
            64u);
  EXPECT_TRUE(RequestsWhere([](const LoggedRequest& r) { return r.Id() == 17; }).empty());
}

// With the flash held busy, register 58 is polled kFlashBusyPollLimit times and register 61 is
// never read. The call still returns true, keeping the caller's texts and bitstream length but
// setting the numbers of a flash header record.
TEST_F(BitfileRequests, AFlashThatStaysBusyIsGivenUpAfterTheBound) {
  TestDriver& driver = OpenBoard(1);
  Board(4, 1).HoldFlashBusy(true);
  BitFileInfo info = CallerRecord();
  EXPECT_TRUE(driver.DriverGetBitFileInformation(info, 3));
  // The caller's texts stay; the numbers are those of a flash header record.
  EXPECT_EQ(FieldText(info.designName), "keep");
  EXPECT_EQ(info.bitstreamLength, 99u);
  EXPECT_EQ(info.recordSize, 1024u);
  EXPECT_EQ(info.loadedBitfile, 0u);
  EXPECT_EQ(RequestsWhere([](const LoggedRequest& r) { return r.IsRegisterAccess(58, 1); }).size(),
            kFlashBusyPollLimit);
  EXPECT_TRUE(
      RequestsWhere([](const LoggedRequest& r) { return r.IsRegisterAccess(61, 1); }).empty());
}

// The failure is shown in a box, and the caller's record is left as it was.
TEST_F(BitfileRequests, RefusedRequestShowsItsTextAndKeepsTheRecord) {
  TestDriver& driver = OpenBoard(0);
  driver.Close();  // the request now has no device to go to
  BitFileInfo info = CallerRecord();
  EXPECT_FALSE(driver.DriverGetBitFileInformation(info, 3));
  EXPECT_EQ(FieldText(info.designName), "keep");
  EXPECT_EQ(info.loadedBitfile, 7u);
  EXPECT_EQ(boxes_->Shown(),
            std::vector<std::string>{DriverBox("DriverGetBitFileInformation failed")});
}

// Switching to bit file 0 returns true without sending any request.
TEST_F(BitfileRequests, SwitchToBitfileZeroDoesNothing) {
  TestDriver& driver = OpenBoard(2);
  EXPECT_TRUE(driver.SwitchBitfile(0x10113800, 0));
  EXPECT_TRUE(Requests().empty());
}

// Registers 0 to 89, except 50, start at 0x1000 plus their number, and register 5 cannot be read.
// Afterwards, registers below 70 come back with their values, except register 5 and those in kept.
// Those exceptions, and registers 70 to 89, read zero, meaning they were not restored.
TEST_F(BitfileRequests, SwitchSavesAndRestoresAllButTheBitfilesOwnRegisters) {
  TestDriver& driver = OpenBoard(2);
  orvik::sim::BoardView board = Board(4, 2);
  for (std::uint32_t reg = 0; reg < 90; ++reg) {
    if (reg != 50) board.SetRegister(reg, 0x1000 + reg);
  }
  board.SetRegister(0, 0x1000);
  board.FailRegister(5);  // this one cannot be saved
  orvik::sim::ClearRequestLog();
  ASSERT_TRUE(driver.SwitchBitfile(0x10113800, 3));
  board.FailRegister(std::nullopt);
  EXPECT_EQ(board.LoadedBitfile(), 3u);

  const std::set<std::uint32_t> kept = {17, 48, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
  for (std::uint32_t reg = 0; reg < 90; ++reg) {
    if (reg == 50) continue;
    const bool restored = reg < 70 && !kept.contains(reg) && reg != 5;
    EXPECT_EQ(board.Register(reg), restored ? 0x1000 + reg : 0u) << "register " << reg;
  }
  // All 26 interrupt kinds are disabled, and stay so.
  const auto disables =
      RequestsWhere([](const LoggedRequest& r) { return r.Id() == 3 && r.Flags() == 2; });
  // The disables are sent one per kind, in order from 0 to 25, and the board reports no interrupts
  // enabled afterwards.
  ASSERT_EQ(disables.size(), 26u);
  for (std::uint32_t kind = 0; kind < 26; ++kind) EXPECT_EQ(disables[kind].U32(28), kind);
  EXPECT_EQ(board.EnabledInterrupts(), 0u);
  // The switch itself is one access to register 10050, carrying 3 at byte 28 and 0xFFFFFFFF at
  // byte 32.
  const auto switches =
      RequestsWhere([](const LoggedRequest& r) { return r.IsRegisterAccess(10050, 2); });
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_EQ(switches[0].U32(28), 3u);
  EXPECT_EQ(switches[0].U32(32), 0xFFFFFFFFu);
}

// A failure on register 10050 makes the switch return false, and the board's loaded bit file does
// not become 3.
TEST_F(BitfileRequests, FailedSwitchAnswersFalse) {
  TestDriver& driver = OpenBoard(2);
  Board(4, 2).FailRegister(10050);
  EXPECT_FALSE(driver.SwitchBitfile(0x10113800, 3));
  Board(4, 2).FailRegister(std::nullopt);
  EXPECT_NE(Board(4, 2).LoadedBitfile(), 3u);
}

}  // namespace
