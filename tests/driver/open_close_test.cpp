// Finding and opening boards, the type refusals, slot numbers, share modes and closing.
#include <gtest/gtest.h>

#include "cardmodel/capabilities.h"
#include "driver_test_rig.h"

namespace {

// Rig entries are comma-separated as type:boardID, with an optional third field that gives the
// location text.
class OpenClose : public DriverRigTest {
 protected:
  // Three boards of type 4, one of each other local type.
  std::string RigText() const override {
    return "4:0x10196500,4:0x10113800,4:0x10174700,"
           "2:0x10183400:Magma chassis slot 2,8:0x10184500:Magma chassis slot 0x0A";
  }
  // Sums the open handles over all five rig boards, so that tests can show a failed open leaves
  // none behind.
  std::uint32_t HandlesOnRig() const {
    std::uint32_t handles = 0;
    for (std::uint32_t n = 0; n < 3; ++n) handles += Board(4, n).OpenHandleCount();
    return handles + Board(2, 0).OpenHandleCount() + Board(8, 0).OpenHandleCount();
  }
};

// BOARDTYPE_UNKNOWN is taken as a request for type 4, and board 0 of that type is opened. Close
// must release the interface detail, the device-info set and the device handle, as well as the
// board's handle.
TEST_F(OpenClose, TypeZeroOpensTheFirstBoardOfTypeFour) {
  TestDriver driver;
  ASSERT_TRUE(driver.Open(0, false, BOARDTYPE_UNKNOWN, nullptr));
  EXPECT_TRUE(driver.IsOpen());
  EXPECT_EQ(driver.GetBoardType(), 4u);
  EXPECT_EQ(driver.boardID, Board(4, 0).BoardID());
  EXPECT_EQ(Board(4, 0).OpenHandleCount(), 1u);
  // Every request goes to the type's own property set.
  for (const LoggedRequest& request : Requests()) {
    EXPECT_EQ(request.PropertySet(), FindBoardType(BOARDTYPE_DRIVER_B)->interfaceClass);
  }

  EXPECT_TRUE(driver.Close());
  EXPECT_FALSE(driver.IsOpen());
  EXPECT_EQ(Board(4, 0).OpenHandleCount(), 0u);
  EXPECT_TRUE(driver.interfaceDetail.empty());
  EXPECT_FALSE(driver.deviceInfoSet.Valid());
  EXPECT_FALSE(driver.device.Valid());
}

// Types 1, 16 and 32 are each refused before any device request is made. The named text appears in
// exactly one box, and only when showErrors is true.
TEST_F(OpenClose, RefusedTypesShowTheirTextOnlyWithErrorDisplay) {
  struct Case {
    std::int32_t type;
    const char* text;
  };
  const Case cases[] = {{1, "Tried to call open with BOARDTYPE_RAFEL"},
                        {16, "Tried to call open with BOARDTYPE_SELKA2"},
                        {32, "Tried to call open with BOARDTYPE_SELKAX"}};
  for (const Case& c : cases) {
    for (const bool showErrors : {false, true}) {
      boxes_->Clear();
      TestDriver driver;
      EXPECT_FALSE(driver.Open(0, showErrors, c.type, nullptr)) << c.type;
      EXPECT_FALSE(driver.IsOpen());
      if (showErrors) {
        EXPECT_EQ(boxes_->Shown(), std::vector<std::string>{DriverBox(c.text)}) << c.type;
      } else {
        EXPECT_TRUE(boxes_->Shown().empty()) << c.type;
      }
    }
  }
  EXPECT_EQ(HandlesOnRig(), 0u);
  EXPECT_TRUE(Requests().empty());
}

// Each of these types fails even with showErrors set, and no box is shown.
TEST_F(OpenClose, RemoteOnlyAndUnknownTypesFailLocallyWithoutText) {
  for (const std::int32_t type : {64, 128, 3, 256, -1}) {
    TestDriver driver;
    EXPECT_FALSE(driver.Open(0, true, type, nullptr)) << type;
    EXPECT_FALSE(driver.IsOpen());
  }
  EXPECT_TRUE(boxes_->Shown().empty());
  EXPECT_EQ(HandlesOnRig(), 0u);
}

// After the remote open fails, nubHandle stays at -1, no local board is left open and one box
// names the remote failure.
TEST_F(OpenClose, AHostNameWithNoNubBehindItFailsWithTheRemoteText) {
  TestDriver driver;
  // Port 1 of the loopback address: nothing listens there, so the connection is refused at once.
  EXPECT_FALSE(driver.Open(0, true, BOARDTYPE_DRIVER_B, "127.0.0.1:1"));
  EXPECT_FALSE(driver.IsOpen());
  EXPECT_EQ(driver.nubHandle, -1);
  EXPECT_EQ(boxes_->Shown(),
            std::vector<std::string>{DriverBox("Failed to open board on remote host.")});
  EXPECT_EQ(HandlesOnRig(), 0u);
  // An empty host name is a local open.
  EXPECT_TRUE(driver.Open(0, true, BOARDTYPE_DRIVER_B, ""));
}

// Type 4 has three boards on this rig, numbered 0 to 2, so board 3 fails. That failure shows no
// box and leaves every handle released.
TEST_F(OpenClose, BoardNumberPastTheEndHoldsNothing) {
  TestDriver driver;
  EXPECT_FALSE(driver.Open(3, true, BOARDTYPE_DRIVER_B, nullptr));
  EXPECT_FALSE(driver.IsOpen());
  EXPECT_TRUE(driver.interfaceDetail.empty());
  EXPECT_FALSE(driver.deviceInfoSet.Valid());
  EXPECT_FALSE(driver.device.Valid());
  EXPECT_EQ(HandlesOnRig(), 0u);
  EXPECT_TRUE(boxes_->Shown().empty());
  // The last board of the type is still there.
  EXPECT_TRUE(driver.Open(2, false, BOARDTYPE_DRIVER_B, nullptr));
  EXPECT_EQ(driver.boardID, 0x10174700u);
}

// A chassis slot from the location text gains 10, and hex is read as well: "slot 2" gives 12 and
// "slot 0x0A" gives 10 + 10 = 20.
TEST_F(OpenClose, ChassisSlotNumbersFromTheLocationText) {
  TestDriver typeA;
  ASSERT_TRUE(typeA.Open(0, false, BOARDTYPE_DRIVER_A, nullptr));
  EXPECT_EQ(typeA.slotNumber, 12u);  // "... slot 2"
  TestDriver typeC;
  ASSERT_TRUE(typeC.Open(0, false, BOARDTYPE_DRIVER_C, nullptr));
  EXPECT_EQ(typeC.slotNumber, 20u);  // "... slot 0x0A"
  // A type-4 board outside a chassis keeps its slot number.
  TestDriver typeB;
  ASSERT_TRUE(typeB.Open(1, false, BOARDTYPE_DRIVER_B, nullptr));
  EXPECT_EQ(typeB.slotNumber, 0u);
}

// The type-2 board is the second rig entry, so its UI number is 2.
class SlotsOutsideAndInsideAChassis : public DriverRigTest {
 protected:
  // Type 4 finds its chassis slot behind the bridge; type 2 outside a chassis uses its UI number,
  // which the rig counts from 1 in rig order.
  std::string RigText() const override {
    return "4:0x10196500:Magma expansion slot 2,2:0x10183400:PCI bus 9";
  }
};

// "Magma expansion slot 2" gives 2 + 10 = 12 for the type-4 board. The type-2 board's "PCI bus 9"
// does not name a slot, so its UI number is used.
TEST_F(SlotsOutsideAndInsideAChassis, ParentLocationForTypeFourUINumberOtherwise) {
  TestDriver typeB;
  ASSERT_TRUE(typeB.Open(0, false, BOARDTYPE_DRIVER_B, nullptr));
  EXPECT_EQ(typeB.slotNumber, 12u);
  TestDriver typeA;
  ASSERT_TRUE(typeA.Open(0, false, BOARDTYPE_DRIVER_A, nullptr));
  EXPECT_EQ(typeA.slotNumber, 2u);
}

// The empty third field leaves the board with no readable location.
class BoardWithoutLocation : public DriverRigTest {
 protected:
  std::string RigText() const override { return "2:0x10183400:"; }
};

// The failure must release the device-info set and the interface detail, and must leave the
// board's handle count at zero.
TEST_F(BoardWithoutLocation, AnUnreadablePropertyFailsTheOpenAndHoldsNothing) {
  TestDriver driver;
  EXPECT_FALSE(driver.Open(0, true, BOARDTYPE_DRIVER_A, nullptr));
  EXPECT_FALSE(driver.deviceInfoSet.Valid());
  EXPECT_TRUE(driver.interfaceDetail.empty());
  EXPECT_EQ(Board(2, 0).OpenHandleCount(), 0u);
}

// Reopening the current number sends no requests and keeps type 4 even though type C was asked
// for. A different number closes board 0 before board 1 is opened.
TEST_F(OpenClose, OpenTwiceSameNumberTouchesNothingOtherNumberClosesFirst) {
  TestDriver driver;
  ASSERT_TRUE(driver.Open(0, false, BOARDTYPE_DRIVER_B, nullptr));
  orvik::sim::ClearRequestLog();
  // The same number is taken as the same board, whatever type is asked for.
  EXPECT_TRUE(driver.Open(0, false, BOARDTYPE_DRIVER_C, nullptr));
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(driver.GetBoardType(), 4u);
  EXPECT_EQ(Board(4, 0).OpenHandleCount(), 1u);

  ASSERT_TRUE(driver.Open(1, false, BOARDTYPE_DRIVER_B, nullptr));
  EXPECT_EQ(Board(4, 0).OpenHandleCount(), 0u);
  EXPECT_EQ(Board(4, 1).OpenHandleCount(), 1u);
  EXPECT_EQ(driver.GetBoardNumber(), 1u);
  EXPECT_EQ(driver.boardID, 0x10113800u);
}

// Closing an object that was never opened succeeds and sends no request.
TEST_F(OpenClose, CloseOnAClosedObjectAnswersTrue) {
  TestDriver driver;
  EXPECT_TRUE(driver.Close());
  EXPECT_TRUE(Requests().empty());
}

// SetShareMode(false) asks for an exclusive open, which is refused while the shared handle is
// open. Once that handle closes, the exclusive open succeeds, and a shared open is then refused
// for as long as the exclusive handle is held.
TEST_F(OpenClose, ExclusiveOpenIsRefusedWhileAnotherHandleIsOpen) {
  TestDriver shared;
  ASSERT_TRUE(shared.Open(0, false, BOARDTYPE_DRIVER_B, nullptr));
  TestDriver exclusive;
  EXPECT_TRUE(exclusive.SetShareMode(false));
  EXPECT_FALSE(exclusive.Open(0, false, BOARDTYPE_DRIVER_B, nullptr));
  EXPECT_FALSE(exclusive.IsOpen());
  EXPECT_FALSE(exclusive.deviceInfoSet.Valid());
  EXPECT_EQ(Board(4, 0).OpenHandleCount(), 1u);
  shared.Close();
  EXPECT_TRUE(exclusive.Open(0, false, BOARDTYPE_DRIVER_B, nullptr));
  EXPECT_FALSE(shared.Open(0, false, BOARDTYPE_DRIVER_B, nullptr));
}

// FailOpens is a switch for the whole rig, so it is turned back off before the final open, which
// must then succeed.
TEST_F(OpenClose, RefusedDeviceOpenHoldsNothing) {
  orvik::sim::FailOpens(true);
  TestDriver driver;
  EXPECT_FALSE(driver.Open(0, true, BOARDTYPE_DRIVER_B, nullptr));
  EXPECT_FALSE(driver.IsOpen());
  EXPECT_TRUE(driver.interfaceDetail.empty());
  EXPECT_FALSE(driver.deviceInfoSet.Valid());
  EXPECT_EQ(HandlesOnRig(), 0u);
  orvik::sim::FailOpens(false);
  EXPECT_TRUE(driver.Open(0, true, BOARDTYPE_DRIVER_B, nullptr));
}

// Register 50 holds the board ID. A failed read of it still lets the open succeed with kNoBoardID,
// and shows one box when errors are displayed.
TEST_F(OpenClose, UnreadableBoardIDStillOpensAsNoBoard) {
  Board(4, 0).FailRegister(50);
  TestDriver driver;
  ASSERT_TRUE(driver.Open(0, true, BOARDTYPE_DRIVER_B, nullptr));
  EXPECT_EQ(driver.boardID, kNoBoardID);
  EXPECT_EQ(boxes_->Shown(), std::vector<std::string>{DriverBox("ReadRegister failed")});
}

// Leaving the scope runs the destructor, which must give back the board's handle just as Close
// does.
TEST_F(OpenClose, DestructionClosesTheBoard) {
  {
    TestDriver driver;
    ASSERT_TRUE(driver.Open(0, false, BOARDTYPE_DRIVER_B, nullptr));
    EXPECT_EQ(Board(4, 0).OpenHandleCount(), 1u);
  }
  EXPECT_EQ(Board(4, 0).OpenHandleCount(), 0u);
}

// The memory geometry at open follows the frame geometry in register 0 (bits 3-6, so 0-15) and
// the channel-1 format in register 1 (bits 1-4, high bit in bit 6).
class MemoryGeometryAtOpen : public DriverRigTest {
 protected:
  std::string RigText() const override { return "4:0x10196500,4:0x10322950"; }
};

// Cases run on both rig boards. In every case the memory size stays 0x2000000, while the frame
// size and frame count change with the two fields.
TEST_F(MemoryGeometryAtOpen, FromGeometryAndFormatRegisters) {
  struct Case {
    std::uint32_t number;
    std::uint32_t geometry;
    std::uint32_t format;
    std::uint32_t memorySize;
    std::uint32_t frameBytes;
    std::uint32_t frameCount;
  };
  const Case cases[] = {
      {0, 0, 0, 0x2000000, 0x800000, 32},   {0, 10, 0, 0x2000000, 0x1000000, 16},
      {0, 0, 16, 0x2000000, 0x800000, 16},  {1, 0, 21, 0x2000000, 0x1000000, 32},
      {1, 0, 2, 0x2000000, 0x800000, 64},   {1, 8, 22, 0x2000000, 0x2000000, 16},
      {1, 12, 3, 0x2000000, 0x1000000, 32},
  };
  for (const Case& c : cases) {
    orvik::sim::BoardView board = Board(4, c.number);
    // 0xFFFFFF87 sets every bit except bits 3 to 6, so the open can only pass if it reads the
    // field bits alone.
    board.SetRegister(0, 0xFFFFFF87 | (c.geometry << 3));
    // For format 21 (0x15), the low nibble 5 lands in bits 1 to 4 as 0xA and bit 4 lands in bit 6
    // as 0x40, giving 0xFFFFFFEB.
    board.SetRegister(1, 0xFFFFFFA1 | ((c.format & 0xF) << 1) | (((c.format >> 4) & 1) << 6));
    TestDriver driver;
    ASSERT_TRUE(driver.Open(static_cast<std::uint16_t>(c.number), false, 4, nullptr));
    EXPECT_EQ(driver.frameBufferMemorySize, c.memorySize) << c.geometry << "/" << c.format;
    EXPECT_EQ(driver.frameBytes, c.frameBytes) << c.geometry << "/" << c.format;
    EXPECT_EQ(driver.frameCount, c.frameCount) << c.geometry << "/" << c.format;
  }
}

}  // namespace
