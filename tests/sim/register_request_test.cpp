// Register requests as the substitute driver answers them, read back through the board's own state.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sim/sim_control.h"
#include "sim_test_support.h"

namespace orvik::test {
namespace {

// Members are initialised in declaration order, so the rig exists before board 4/0 is opened and
// attached, and device_ exists before registers_ takes a reference to it.
class RegisterRequests : public testing::Test {
 protected:
  sim::ScopedTestRig rig_{"4:0x10196500"};
  win::DeviceHandle device_ = OpenBoard(4, 0);
  // Attach's result is dereferenced unchecked, so every test relies on the rig line above having
  // made a type-4 board number 0.
  sim::BoardView board_ = *sim::BoardView::Attach(4, 0);
  RegisterAccess registers_{device_};
};

// With the register at 0xA5A5A5DE, mask 0x1E keeps 0x1E (low byte 0xDE is 1101 1110), and shifting
// right by 1 gives 0xF; mask 0x40 keeps bit 6, which shifts down to 1.
TEST_F(RegisterRequests, ReadAppliesMaskThenShift) {
  board_.SetRegister(1, 0xA5A5A5DE);
  struct Case {
    std::uint32_t mask, shift, expected;
  } cases[] = {
      {0xFFFFFFFF, 0, 0xA5A5A5DE},
      {0x1E, 1, 0xF},  // bits 1-4
      {0x40, 6, 1},
      {0xFF000000, 24, 0xA5},
      {0x0, 0, 0},
  };
  for (const Case& c : cases) {
    // The sentinel means a zero result, as in the mask-0 case, must come from the answer and not
    // from the variable's earlier value.
    std::uint32_t value = 0xDEADBEEF;
    ASSERT_TRUE(registers_.Read(1, value, c.mask, c.shift));
    EXPECT_EQ(value, c.expected) << std::hex << c.mask;
  }
}

TEST_F(RegisterRequests, WriteChangesOnlyTheMaskedBits) {
  board_.SetRegister(0, 0xFFFF0000);
  ASSERT_TRUE(registers_.Write(0, 0x3, 0x78, 3));  // geometry field
  // 0x3 shifted left by 3 is 0x18, which lies inside mask 0x78, and the upper half stays as set.
  EXPECT_EQ(board_.Register(0), 0xFFFF0018u);
  ASSERT_TRUE(registers_.Write(0, 0xFF, 0x78, 3));  // value wider than the field is cut to it
  // 0xFF shifted left by 3 is 0x7F8, and masking with 0x78 keeps only 0x78.
  EXPECT_EQ(board_.Register(0), 0xFFFF0078u);
  ASSERT_TRUE(registers_.Write(0, 0, 0xFFFF0000, 0));
  // A zero written under mask 0xFFFF0000 clears the upper half and leaves the field written above.
  EXPECT_EQ(board_.Register(0), 0x00000078u);
  ASSERT_TRUE(registers_.Write(10184, 0x6E737546));  // driver-held registers are plain storage
  EXPECT_EQ(board_.Register(10184), 0x6E737546u);
}

// The record is laid out as the header (24 bytes), then the register at 24, the value at 28, the
// mask at 32 and the shift at 36.
TEST_F(RegisterRequests, TheRecordCarriesTheAnswerAtOffset28AndTheRestUntouched) {
  board_.SetRegister(7, 0x12345678);
  // Type 4, Id 0, flags 1 (get), 40 bytes, built by hand so that the fields around the answer can
  // be checked afterwards.
  Request request(4, 0, 1, 40);
  request.Put32(24, 7);
  request.Put32(32, 0x0000FF00);
  request.Put32(36, 8);
  std::uint32_t returned = 0;
  ASSERT_TRUE(device_.IoControl(win::kIoctlKsProperty, request.Span(), &returned));
  EXPECT_EQ(returned, 40u);
  EXPECT_EQ(request.Get32(24), 7u);
  // 0x12345678 masked by 0xFF00 is 0x5600, and shifting right by 8 gives 0x56.
  EXPECT_EQ(request.Get32(28), 0x56u);
  EXPECT_EQ(request.Get32(32), 0x0000FF00u);
  EXPECT_EQ(request.Get32(36), 8u);
}

// Register 50 takes the board ID from the rig; the write of 0 still succeeds.
TEST_F(RegisterRequests, Register50AnswersTheBoardIdAndIgnoresWrites) {
  ASSERT_TRUE(registers_.Write(50, 0));
  std::uint32_t id = 0;
  ASSERT_TRUE(registers_.Read(50, id));
  EXPECT_EQ(id, 0x10196500u);
  // Mask and shift apply to this answer too: the top byte of 0x10196500 is 0x10.
  ASSERT_TRUE(registers_.Read(50, id, 0xFF000000, 24));
  EXPECT_EQ(id, 0x10u);
}

// By default register 10002 answers with bit 13 (0x2000) set; after SetDriverVersion it answers
// exactly the value set.
TEST_F(RegisterRequests, DriverVersionHasBit13AndFollowsTheControl) {
  std::uint32_t version = 0;
  ASSERT_TRUE(registers_.Read(10002, version));
  EXPECT_NE(version & 0x2000, 0u);
  board_.SetDriverVersion(0x00001234);
  ASSERT_TRUE(registers_.Read(10002, version));
  EXPECT_EQ(version, 0x00001234u);
}

TEST_F(RegisterRequests, Register18EchoesRegister14AfterAVerticalInterrupt) {
  ASSERT_TRUE(registers_.Write(0, 0x5, 0x7, 0));  // 25 frames: a 40 ms vertical interval
  board_.SetRegister(18, 0x11111111);
  // The interrupt count is taken before register 14 is written, so any later change proves an
  // interrupt came after the write.
  const std::uint64_t written = board_.VerticalInterruptCount();
  ASSERT_TRUE(registers_.Write(14, 0x046F0770));
  std::uint32_t echo = 0;
  // Until the next interrupt the echo keeps its old value (checked only when no interrupt came in
  // between, so that a slow machine cannot fail the test).
  ASSERT_TRUE(registers_.Read(18, echo));
  if (board_.VerticalInterruptCount() == written) {
    EXPECT_EQ(echo, 0x11111111u);
  }
  // Polls every 2 ms for up to 5 s, far longer than the 40 ms interval; if the deadline passes,
  // the echo check below fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (board_.VerticalInterruptCount() == written &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(registers_.Read(18, echo));
  EXPECT_EQ(echo, 0x046F0770u);
  // The mask applies to the echoed value as well: the low half of 0x046F0770.
  ASSERT_TRUE(registers_.Read(18, echo, 0xFFFF, 0));
  EXPECT_EQ(echo, 0x0770u);
}

// Writing the bit-file number to register 10050 records it and zeroes card registers such as 0 and
// 267.
TEST_F(RegisterRequests, BitFileSwitchRecordsTheNumberAndClearsTheCard) {
  board_.SetRegister(0, 0x1234);
  board_.SetRegister(267, 8);
  board_.SetRegister(10100, 0x40000000);
  ASSERT_TRUE(registers_.Write(10050, 9));
  EXPECT_EQ(board_.LoadedBitfile(), 9u);
  EXPECT_EQ(board_.Register(0), 0u);
  EXPECT_EQ(board_.Register(267), 0u);
  EXPECT_EQ(board_.Register(10100), 0x40000000u);  // driver-held values survive
  std::uint32_t id = 0;
  ASSERT_TRUE(registers_.Read(50, id));
  EXPECT_EQ(id, 0x10196500u);
  // Register 50 still answers the board ID, and the value is now also stored where BoardView reads
  // it.
  EXPECT_EQ(board_.Register(50), 0x10196500u);  // also in the mapped register space
}

// Reads of 4095 and 11023 succeed while 4096, 9999 and 11024 fail, so the edges of the accepted
// ranges lie between these.
TEST_F(RegisterRequests, RefusesRegistersOutsideTheStorageAndBadShifts) {
  std::uint32_t value = 0;
  for (const std::uint32_t reg : {4096u, 9999u, 11024u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(registers_.Read(reg, value)) << reg;
    // Only the read's error code is checked; the write is only expected to fail.
    EXPECT_EQ(win::GetLastError(), win::kErrorInvalidParameter);
    EXPECT_FALSE(registers_.Write(reg, 1)) << reg;
  }
  EXPECT_TRUE(registers_.Read(4095, value));
  EXPECT_TRUE(registers_.Read(11023, value));
  // A shift of 32 is refused even with a full mask.
  EXPECT_FALSE(registers_.Read(1, value, 0xFFFFFFFF, 32));
}

// The header is 24 bytes (the GUID, then Id and flags). The register record needs 40 bytes and Id
// 17 needs 1048, so each short case is one byte too few. Flags 1 means get and 2 means set.
TEST_F(RegisterRequests, RefusesMalformedRequests) {
  struct Case {
    const char* what;
    int propertyType;
    std::uint32_t id;
    std::uint32_t flags;
    std::size_t size;
    std::uint32_t error;
  } cases[] = {
      {"shorter than the header", 4, 0, 1, 23, win::kErrorInsufficientBuffer},
      {"shorter than the register record", 4, 0, 1, 39, win::kErrorInsufficientBuffer},
      {"shorter than the bit-file record", 4, 17, 1, 1047, win::kErrorInsufficientBuffer},
      {"another type's property set", 2, 0, 1, 40, win::kErrorSetNotFound},
      {"unknown Id", 4, 1, 1, 64, win::kErrorNotFound},
      {"unknown Id 10", 4, 10, 1, 64, win::kErrorNotFound},
      {"flags neither get nor set", 4, 0, 3, 40, win::kErrorInvalidParameter},
  };
  for (const Case& c : cases) {
    // The constructor writes the header through bounds-checked at(), so it needs at least 24
    // bytes; size 23 is built as 24 and then cut, which drops the last flags byte.
    Request request(c.propertyType, c.id, c.flags, std::max<std::size_t>(c.size, 24));
    request.Bytes().resize(c.size);
    EXPECT_FALSE(device_.IoControl(win::kIoctlKsProperty, request.Span())) << c.what;
    EXPECT_EQ(win::GetLastError(), c.error) << c.what;
  }
  Request other(4, 0, 1, 40);
  // A different control code with a well-formed record still fails.
  EXPECT_FALSE(device_.IoControl(0x2F0007, other.Span()));
}

TEST_F(RegisterRequests, AnInjectedRegisterFaultFailsReadsAndWritesOfThatRegisterOnly) {
  // The fault hits only register 50 and is lifted by passing std::nullopt.
  board_.FailRegister(50);
  std::uint32_t value = 0;
  EXPECT_FALSE(registers_.Read(50, value));
  EXPECT_EQ(win::GetLastError(), win::kErrorIoDevice);
  EXPECT_FALSE(registers_.Write(50, 1));
  EXPECT_TRUE(registers_.Read(0, value));
  board_.FailRegister(std::nullopt);
  EXPECT_TRUE(registers_.Read(50, value));
}

TEST_F(RegisterRequests, EveryRequestIsLoggedAsReceived) {
  // The log is cleared first, so it holds only the two requests sent here.
  sim::ClearRequestLog();
  ASSERT_TRUE(registers_.Write(5, 0xABCD, 0xFFFF, 4));
  std::uint32_t value = 0;
  // Register 5000 is refused, but it is still expected in the log.
  EXPECT_FALSE(registers_.Read(5000, value));
  const auto log = sim::RequestLog();
  ASSERT_EQ(log.size(), 2u);
  ASSERT_EQ(log[0].size(), 40u);
  EXPECT_EQ(std::to_integer<int>(log[0][16]), 0);
  EXPECT_EQ(std::to_integer<int>(log[0][20]), 2);
  EXPECT_EQ(std::to_integer<int>(log[0][24]), 5);
  // The log holds the value as sent (0xABCD, low byte 0xCD), not shifted or masked.
  EXPECT_EQ(std::to_integer<int>(log[0][28]), 0xCD);
  EXPECT_EQ(std::to_integer<int>(log[0][36]), 4);
  // The second entry is the refused read, with flags 1.
  EXPECT_EQ(std::to_integer<int>(log[1][20]), 1);
  sim::ClearRequestLog();
  EXPECT_TRUE(sim::RequestLog().empty());
}

}  // namespace
}  // namespace orvik::test
