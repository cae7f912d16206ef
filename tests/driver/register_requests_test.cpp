// Masked register access: the register record as the driver receives it, and the board's state.
#include <gtest/gtest.h>

#include "driver_test_rig.h"

namespace {

// Each test gets a driver opened on board 0 with error display on, for board type DRIVER_B, and an
// empty request log.
class RegisterRequests : public DriverRigTest {
 protected:
  void SetUp() override {
    DriverRigTest::SetUp();
    ASSERT_TRUE(driver_.Open(0, true, BOARDTYPE_DRIVER_B, nullptr));
    // The log is cleared after Open, so whatever Open itself sends is not counted by the tests'
    // size checks.
    orvik::sim::ClearRequestLog();
  }
  void TearDown() override {
    driver_.Close();
    DriverRigTest::TearDown();
  }
  TestDriver driver_;
};

// Worked: 0xABCD00F5 & 0x1E keeps 0x14, and shifting right by 1 gives 0xA, which is the value the
// driver must store.
TEST_F(RegisterRequests, ReadRecordAndMaskedAnswer) {
  Board().SetRegister(1, 0xABCD00F5);
  std::uint32_t value = 0xDEAD;
  ASSERT_TRUE(driver_.ReadRegister(1, value, 0x1E, 1));
  EXPECT_EQ(value, (0xABCD00F5u & 0x1E) >> 1);

  const std::vector<LoggedRequest> log = Requests();
  ASSERT_EQ(log.size(), 1u);
  const LoggedRequest& read = log[0];
  // The read record is 40 bytes: the register number sits at offset 24, the mask at 32 and the
  // shift at 36; the write test shows the value at 28. Flags is 1 for a read.
  EXPECT_EQ(read.bytes.size(), 40u);
  EXPECT_EQ(read.PropertySet(), FindBoardType(BOARDTYPE_DRIVER_B)->interfaceClass);
  EXPECT_EQ(read.Id(), 0u);
  EXPECT_EQ(read.Flags(), 1u);
  EXPECT_EQ(read.U32(24), 1u);
  EXPECT_EQ(read.U32(32), 0x1Eu);
  EXPECT_EQ(read.U32(36), 1u);

  // Register 50 answers the board's ID rather than a value set with SetRegister.
  ASSERT_TRUE(driver_.ReadRegister(50, value, 0xFFFFFFFF, 0));
  EXPECT_EQ(value, Board().BoardID());
}

TEST_F(RegisterRequests, WriteChangesOnlyTheMaskedBits) {
  Board().SetRegister(130, 0xFFFF0000);
  // Worked: the value 5 shifted left by 4 is 0x50; under the mask 0xF0 only bits 4-7 change, so
  // 0xFFFF0000 becomes 0xFFFF0050. The record carries the value unshifted, with Flags 2 for a
  // write.
  ASSERT_TRUE(driver_.WriteRegister(130, 0x5, 0xF0, 4));
  EXPECT_EQ(Board().Register(130), 0xFFFF0050u);

  const std::vector<LoggedRequest> log = Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Id(), 0u);
  EXPECT_EQ(log[0].Flags(), 2u);
  EXPECT_EQ(log[0].U32(24), 130u);
  EXPECT_EQ(log[0].U32(28), 5u);  // unshifted
  EXPECT_EQ(log[0].U32(32), 0xF0u);
  EXPECT_EQ(log[0].U32(36), 4u);
}

TEST_F(RegisterRequests, DriverHeldRegisters) {
  Board().SetRegister(10053, 77);
  // The full-mask write clears register 10053 from 77 to 0.
  ASSERT_TRUE(driver_.WriteDriverRegister10053());
  EXPECT_EQ(Board().Register(10053), 0u);
  const std::vector<LoggedRequest> log = Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].IsRegisterAccess(10053, 2));
  EXPECT_EQ(log[0].U32(32), 0xFFFFFFFFu);

  Board().SetDriverVersion(0x00001234);
  std::uint32_t version = 0;
  ASSERT_TRUE(driver_.GetDriverVersion(version));
  EXPECT_EQ(version, 0x00001234u);
}

TEST_F(RegisterRequests, ReadManyStopsAtTheFirstFailure) {
  Board().SetRegister(1, 0x0000001E);
  Board().SetRegister(2, 0x12345678);
  // Each record holds register, value, mask and shift. Worked: (0x1E & 0x1E) >> 1 = 0xF, and
  // (0x12345678 & 0xFF00) >> 8 = 0x56.
  std::array<RegisterReadRecord, 3> records = {RegisterReadRecord{50, 0, 0xFFFFFFFF, 0},
                                               RegisterReadRecord{1, 0, 0x1E, 1},
                                               RegisterReadRecord{2, 0, 0xFF00, 8}};
  std::uint32_t failing = 0;
  ASSERT_TRUE(driver_.ReadRegisterMulti(records, failing));
  EXPECT_EQ(records[0].value, Board().BoardID());
  EXPECT_EQ(records[1].value, 0xFu);
  EXPECT_EQ(records[2].value, 0x56u);

  // 0xEEEE marks every record the second call must not touch.
  for (RegisterReadRecord& record : records) record.value = 0xEEEE;
  Board().FailRegister(1);
  // Only the first record is filled again; the records from the failing one on keep 0xEEEE, and
  // `failing` comes back as 1.
  EXPECT_FALSE(driver_.ReadRegisterMulti(records, failing));
  EXPECT_EQ(failing, 1u);
  EXPECT_EQ(records[0].value, Board().BoardID());
  EXPECT_EQ(records[1].value, 0xEEEEu);
  EXPECT_EQ(records[2].value, 0xEEEEu);
}

TEST_F(RegisterRequests, InjectedFaultsAnswerFalseWithTheirTexts) {
  Board().SetRegister(130, 0x11);
  // The injected fault stays on register 130 until FailRegister(std::nullopt) at the end lifts it.
  Board().FailRegister(130);
  std::uint32_t value = 0xDEAD;
  EXPECT_FALSE(driver_.ReadRegister(130, value, 0xFFFFFFFF, 0));
  EXPECT_EQ(value, 0xDEADu);  // not stored
  EXPECT_EQ(boxes_->Shown(), std::vector<std::string>{DriverBox("ReadRegister failed")});

  boxes_->Clear();
  EXPECT_FALSE(driver_.WriteRegister(130, 0x22, 0xFFFFFFFF, 0));
  EXPECT_TRUE(boxes_->Shown().empty());  // writes fail silently
  Board().FailRegister(std::nullopt);
  // The failed write left the register at the 0x11 stored before it.
  EXPECT_EQ(Board().Register(130), 0x11u);
}

TEST_F(RegisterRequests, TextsStayHiddenWithoutErrorDisplay) {
  // A second driver on the same board, opened with error display off, shows no box for a failed
  // read, and its DisplayError answers false. The fixture's driver still shows its text.
  TestDriver quiet;
  ASSERT_TRUE(quiet.Open(0, false, BOARDTYPE_DRIVER_B, nullptr));
  Board().FailRegister(7);
  std::uint32_t value = 0;
  EXPECT_FALSE(quiet.ReadRegister(7, value, 0xFFFFFFFF, 0));
  EXPECT_FALSE(quiet.DisplayError("anything"));
  EXPECT_TRUE(boxes_->Shown().empty());
  EXPECT_TRUE(driver_.DisplayError("shown"));
  EXPECT_EQ(boxes_->Shown(), std::vector<std::string>{DriverBox("shown")});
}

// No fixture: the rig is made here and the driver is never opened, so both calls answer false and
// the log stays empty.
TEST(RegisterRequestsClosed, AClosedObjectSendsNothing) {
  orvik::sim::ScopedTestRig rig;
  orvik::sim::ClearRequestLog();
  TestDriver driver;
  std::uint32_t value = 0;
  EXPECT_FALSE(driver.ReadRegister(50, value, 0xFFFFFFFF, 0));
  EXPECT_FALSE(driver.WriteRegister(50, 1, 0xFFFFFFFF, 0));
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
