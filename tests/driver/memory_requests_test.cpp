// Mapping, DMA and host-buffer locks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "driver_test_rig.h"

namespace {

// The rig holds three boards of type 4, which Open and Board reach as numbers 0, 1 and 2 in this
// order.
class MemoryRequests : public DriverRigTest {
 protected:
  // Board 0x10113800 gives its second channel a memory area of its own; 0x10174700 does not.
  std::string RigText() const override { return "4:0x10113800,4:0x10174700,4:0x10183400"; }
  // The board is opened and the log cleared, so the tests see only the requests made after the
  // open.
  TestDriver& OpenBoard(std::uint16_t number) {
    EXPECT_TRUE(driver_.Open(number, true, BOARDTYPE_DRIVER_B, nullptr));
    orvik::sim::ClearRequestLog();
    return driver_;
  }
  TestDriver driver_;
};

TEST_F(MemoryRequests, MapFrameBuffersSecondChannelRule) {
  TestDriver& driver = OpenBoard(0);
  // Mapping sends one 48-byte id-2 request with flags 1 and region byte 0 at 40. On board 0 the
  // second channel starts 0x2000000 bytes (32 MiB) into the mapping.
  ASSERT_TRUE(driver.MapFrameBuffers());
  ASSERT_NE(driver.frameBufferBase, nullptr);
  EXPECT_EQ(driver.channel1FrameBase, driver.frameBufferBase);
  EXPECT_EQ(driver.channel2FrameBase, driver.frameBufferBase + 0x2000000);

  const auto maps = RequestsWhere([](const LoggedRequest& r) { return r.Id() == 2; });
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].bytes.size(), 48u);
  EXPECT_EQ(maps[0].Flags(), 1u);
  EXPECT_EQ(maps[0].U8(40), 0u);

  // The mapping is the board's frame memory.
  driver.frameBufferBase[5] = std::byte{0x5A};
  const orvik::sim::BoardView board = Board(4, 0);  // keeps its view of the memory alive
  EXPECT_EQ(board.FrameMemory()[5], std::byte{0x5A});

  // A second driver object on board 1 shows the other rule: there both channel pointers equal the
  // mapping base.
  TestDriver shared;
  ASSERT_TRUE(shared.Open(1, false, BOARDTYPE_DRIVER_B, nullptr));
  ASSERT_TRUE(shared.MapFrameBuffers());
  EXPECT_EQ(shared.channel1FrameBase, shared.frameBufferBase);
  EXPECT_EQ(shared.channel2FrameBase, shared.frameBufferBase);
}

TEST_F(MemoryRequests, UnmapSendsTheBaseAndClearsAllThreePointers) {
  TestDriver& driver = OpenBoard(0);
  // With nothing mapped, unmapping succeeds without sending a request, which lets Close call it
  // unconditionally.
  EXPECT_TRUE(driver.UnmapFrameBuffers());  // nothing mapped
  EXPECT_TRUE(Requests().empty());

  ASSERT_TRUE(driver.MapFrameBuffers());
  const std::uint64_t base = reinterpret_cast<std::uintptr_t>(driver.frameBufferBase);
  orvik::sim::ClearRequestLog();
  // The unmap request uses flags 2 and carries the base that mapping returned at 24. Afterwards
  // the base and both channel pointers are null.
  ASSERT_TRUE(driver.UnmapFrameBuffers());
  const std::vector<LoggedRequest> log = Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Id(), 2u);
  EXPECT_EQ(log[0].Flags(), 2u);
  EXPECT_EQ(log[0].U64(24), base);
  EXPECT_EQ(log[0].U8(40), 0u);
  EXPECT_EQ(driver.frameBufferBase, nullptr);
  EXPECT_EQ(driver.channel1FrameBase, nullptr);
  EXPECT_EQ(driver.channel2FrameBase, nullptr);
}

TEST_F(MemoryRequests, RegisterSpaceAndAuxRegion) {
  TestDriver& driver = OpenBoard(2);
  // Both unmaps succeed with nothing mapped and send no request.
  EXPECT_TRUE(driver.UnmapRegisters());
  EXPECT_TRUE(driver.UnmapAuxRegion());
  EXPECT_TRUE(Requests().empty());

  ASSERT_TRUE(driver.MapRegisters());
  ASSERT_NE(driver.registerMapBase, nullptr);
  const std::uint32_t registerSpace = driver.mappedRegionSize;
  // The register space holds at least 51 four-byte registers, so register 40 is read at byte 160
  // of the mapping.
  EXPECT_GE(registerSpace, 51u * 4);
  Board(4, 2).SetRegister(40, 0xCAFEF00D);
  std::uint32_t word = 0;
  std::memcpy(&word, driver.registerMapBase + 40 * 4, sizeof word);
  EXPECT_EQ(word, 0xCAFEF00Du);

  // The auxiliary region leaves the register-space bound alone.
  ASSERT_TRUE(driver.MapAuxRegion());
  ASSERT_NE(driver.auxRegionBase, nullptr);
  EXPECT_EQ(driver.mappedRegionSize, registerSpace);
  driver.auxRegionBase[3] = std::byte{0x77};
  const orvik::sim::BoardView board = Board(4, 2);
  EXPECT_EQ(board.AuxRegion()[3], std::byte{0x77});
  ASSERT_TRUE(driver.UnmapAuxRegion());
  EXPECT_EQ(driver.auxRegionBase, nullptr);
  EXPECT_EQ(driver.mappedRegionSize, registerSpace);

  const auto regionOf = [](std::uint8_t region) {
    return [region](const LoggedRequest& r) { return r.Id() == 2 && r.U8(40) == region; };
  };
  // Registers use region byte 1 and the aux region region byte 2: one register map, plus the aux
  // map and its unmap.
  EXPECT_EQ(RequestsWhere(regionOf(1)).size(), 1u);
  EXPECT_EQ(RequestsWhere(regionOf(2)).size(), 2u);

  ASSERT_TRUE(driver.UnmapRegisters());
  EXPECT_EQ(driver.registerMapBase, nullptr);
  // Only unmapping the registers clears mappedRegionSize, because the aux region never changed it.
  EXPECT_EQ(driver.mappedRegionSize, 0u);
}

TEST_F(MemoryRequests, DmaRecordAndTransferBothWays) {
  TestDriver& driver = OpenBoard(2);  // 0x10183400: 2 MiB frames at the base geometry
  constexpr std::uint32_t kFrameBytes = 0x200000;
  std::vector<std::byte> outgoing(64);
  std::iota(reinterpret_cast<std::uint8_t*>(outgoing.data()),
            reinterpret_cast<std::uint8_t*>(outgoing.data()) + outgoing.size(), std::uint8_t{1});
  // The request lays out the arguments as follows: the first at 24, the third at 40, the sixth at
  // 44, the fifth at 48 and the last bool as byte 72. This transfer uses flags 2, and the one the
  // other way uses flags 1.
  ASSERT_TRUE(driver.DmaTransfer(1, false, 2, outgoing.data(), 16, 64, true));

  const std::vector<LoggedRequest> log = Requests();
  ASSERT_EQ(log.size(), 1u);
  const LoggedRequest& dma = log[0];
  EXPECT_EQ(dma.bytes.size(), 80u);
  EXPECT_EQ(dma.Id(), 5u);
  EXPECT_EQ(dma.Flags(), 2u);
  EXPECT_EQ(dma.U32(24), 1u);
  EXPECT_EQ(dma.U32(28), 0u);
  EXPECT_EQ(dma.U64(32), reinterpret_cast<std::uintptr_t>(outgoing.data()));
  EXPECT_EQ(dma.U32(40), 2u);
  EXPECT_EQ(dma.U32(44), 64u);
  EXPECT_EQ(dma.U32(48), 16u);
  EXPECT_EQ(dma.U8(72), 1u);

  const orvik::sim::BoardView board = Board(4, 2);
  // The data lands in frame 2 at offset 16, that is at 2 * 0x200000 + 16 bytes into the board's
  // frame memory.
  const auto frame = board.FrameMemory().subspan(2 * kFrameBytes + 16, 64);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), outgoing.begin()));

  std::vector<std::byte> incoming(64);
  ASSERT_TRUE(driver.DmaTransfer(1, true, 2, incoming.data(), 16, 64, false));
  EXPECT_EQ(incoming, outgoing);
  EXPECT_EQ(Requests().back().Flags(), 1u);
  EXPECT_EQ(Requests().back().U8(72), 0u);
}

TEST_F(MemoryRequests, FailedDmaShowsItsText) {
  TestDriver& driver = OpenBoard(2);
  // With the simulated DMA set to fail, the transfer answers false and shows exactly one driver
  // box.
  Board(4, 2).FailDma(true);
  std::vector<std::byte> buffer(16);
  EXPECT_FALSE(driver.DmaTransfer(1, false, 0, buffer.data(), 0, 16, true));
  EXPECT_EQ(boxes_->Shown(), std::vector<std::string>{DriverBox("DmaTransfer failed")});
}

TEST_F(MemoryRequests, LockedBuffersAreUnlockedOneRequestEach) {
  TestDriver& driver = OpenBoard(2);
  std::vector<std::byte> a(4096), b(8192), c(100);
  // A lock is an id-5 request with flags 1, engine word 0, the buffer at 32 and its length at 44.
  ASSERT_TRUE(driver.LockBuffer(a.data(), 4096));
  ASSERT_TRUE(driver.LockBuffer(b.data(), 8192));
  ASSERT_TRUE(driver.LockBuffer(c.data(), 100));
  EXPECT_EQ(Board(4, 2).LockedBufferCount(), 3u);
  const auto locks = Requests();
  ASSERT_EQ(locks.size(), 3u);
  EXPECT_EQ(locks[1].Id(), 5u);
  EXPECT_EQ(locks[1].Flags(), 1u);
  EXPECT_EQ(locks[1].U32(24), 0u);  // engine 0: a lock, not a transfer
  EXPECT_EQ(locks[1].U64(32), reinterpret_cast<std::uintptr_t>(b.data()));
  EXPECT_EQ(locks[1].U32(44), 8192u);
  EXPECT_EQ(locks[1].U8(72), 0u);

  orvik::sim::ClearRequestLog();
  // An unlock sends flags 2, length 0 and byte 72 set to 1. The remaining buffers keep their order
  // in lockedBuffers.
  ASSERT_TRUE(driver.UnlockBuffer(b.data()));
  EXPECT_EQ(driver.lockedBuffers, (std::vector<void*>{a.data(), c.data()}));
  const auto unlock = Requests();
  ASSERT_EQ(unlock.size(), 1u);
  EXPECT_EQ(unlock[0].Flags(), 2u);
  EXPECT_EQ(unlock[0].U32(44), 0u);
  EXPECT_EQ(unlock[0].U8(72), 1u);
  ASSERT_TRUE(driver.LockBuffer(b.data(), 8192));

  orvik::sim::ClearRequestLog();
  // UnlockAllBuffers sends one unlock per locked buffer (three, after b was locked again) and no
  // box.
  EXPECT_TRUE(driver.UnlockAllBuffers());
  EXPECT_TRUE(driver.lockedBuffers.empty());
  EXPECT_EQ(Board(4, 2).LockedBufferCount(), 0u);
  const auto unlocks = Requests();
  ASSERT_EQ(unlocks.size(), 3u);
  for (const LoggedRequest& request : unlocks) {
    EXPECT_EQ(request.Id(), 5u);
    EXPECT_EQ(request.Flags(), 2u);
  }
  EXPECT_TRUE(boxes_->Shown().empty());
}

TEST_F(MemoryRequests, CloseGivesBackMappingsAndLocks) {
  TestDriver& driver = OpenBoard(2);
  std::vector<std::byte> buffer(256);
  ASSERT_TRUE(driver.LockBuffer(buffer.data(), 256));
  ASSERT_TRUE(driver.MapFrameBuffers());
  ASSERT_TRUE(driver.MapRegisters());
  // Close gives back the lock and both mappings, and leaves the board with no open handle.
  ASSERT_TRUE(driver.Close());
  EXPECT_EQ(Board(4, 2).LockedBufferCount(), 0u);
  EXPECT_TRUE(driver.lockedBuffers.empty());
  EXPECT_EQ(driver.frameBufferBase, nullptr);
  EXPECT_EQ(driver.registerMapBase, nullptr);
  EXPECT_EQ(Board(4, 2).OpenHandleCount(), 0u);
}

}  // namespace
