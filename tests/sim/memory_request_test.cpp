// DMA, buffer locking and memory mapping requests, checked against the board's frame memory.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/shared_board.h"
#include "sim/sim_control.h"
#include "sim_test_support.h"

namespace orvik::test {
namespace {

constexpr std::uint32_t kMiB = 1024 * 1024;

// Transfer record of id 5, 80 bytes: engine at 24, host address at 32, frame at 40, byte count at
// 44, offset in the frame at 48, and byte 72 set to 1; engine 1 transfers and engine 0 locks
// buffers.
Request DmaRecord(int type, std::uint32_t engine, std::uint32_t flags, const void* host,
                  std::uint32_t frame, std::uint32_t count, std::uint32_t offset) {
  Request request(type, 5, flags, 80);
  request.Put32(24, engine);
  request.Put64(32, reinterpret_cast<std::uint64_t>(host));
  request.Put32(40, frame);
  request.Put32(44, count);
  request.Put32(48, offset);
  request.Put8(72, 1);
  return request;
}

// Kilobytes of board 4:0's shared state in this process's page tables (the Rss of its mappings in
// /proc/self/smaps), leaving out the mapping that holds `excluded`.
std::uint64_t MappedKilobytesOfBoard(const std::string& simId, const void* excluded) {
  // Names of board 4:0's shared objects contain the rig's prefix followed by "board4.0.".
  const std::string object = sim::SharedObjectPrefix(simId) + "board4.0.";
  std::ifstream smaps("/proc/self/smaps");
  std::uint64_t kilobytes = 0;
  bool counting = false;
  std::string line;
  while (std::getline(smaps, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    // An Rss line adds its kilobytes only while the mapping it follows was chosen for counting.
    if (first == "Rss:") {
      std::uint64_t rss = 0;
      fields >> rss;
      if (counting) kilobytes += rss;
      continue;
    }
    const std::size_t dash = first.find('-');
    // Tokens without a dash or ending in ':' are field lines, not the start of a mapping.
    if (dash == std::string::npos || first.back() == ':') continue;
    // A mapping's first line: its address range, then its backing file last.
    const auto begin = std::stoull(first.substr(0, dash), nullptr, 16);
    const auto end = std::stoull(first.substr(dash + 1), nullptr, 16);
    const auto at = reinterpret_cast<std::uintptr_t>(excluded);
    // A mapping is counted if its line names the board's object and it does not hold the excluded
    // address, which keeps the test's own view out of the sum.
    counting = line.find(object) != std::string::npos && !(at >= begin && at < end);
  }
  return kilobytes;
}

class MemoryRequests : public testing::Test {
 protected:
  // Transfers on engine 1 of board 4:0; flags 2 copies host to board and 1 board to host.
  bool Dma(std::uint32_t flags, void* host, std::uint32_t frame, std::uint32_t count,
           std::uint32_t offset) {
    Request request = DmaRecord(4, 1, flags, host, frame, count, offset);
    return device_.IoControl(win::kIoctlKsProperty, request.Span());
  }

  sim::ScopedTestRig rig_{"4:0x10196500,4:0x10322950"};
  win::DeviceHandle device_ = OpenBoard(4, 0);
  sim::BoardView board_ = *sim::BoardView::Attach(4, 0);
};

TEST_F(MemoryRequests, FrameMemoryHasTheBoardsSize) {
  // 32 frames of 8 MiB on the first board and 64 on the second.
  EXPECT_EQ(board_.FrameMemory().size(), std::size_t{32} * 8 * kMiB);
  EXPECT_EQ(sim::BoardView::Attach(4, 1)->FrameMemory().size(), std::size_t{64} * 8 * kMiB);
}

TEST_F(MemoryRequests, DmaBothWaysAtFrameTimesFrameSizePlusOffset) {
  std::vector<std::uint8_t> out(4096);
  // The values run from 1 and wrap at 256, since the elements are bytes.
  std::iota(out.begin(), out.end(), std::uint8_t{1});
  ASSERT_TRUE(Dma(2, out.data(), 3, 4096, 100));
  // Frame 3 at 8 MiB per frame plus 100 gives 25,165,824 + 100 = 25,165,924; the byte before it
  // must still be 0.
  const std::size_t at = 3 * std::size_t{8} * kMiB + 100;
  EXPECT_EQ(std::memcmp(board_.FrameMemory().data() + at, out.data(), out.size()), 0);
  EXPECT_EQ(board_.FrameMemory()[at - 1], std::byte{0});

  std::vector<std::uint8_t> in(4096);
  ASSERT_TRUE(Dma(1, in.data(), 3, 4096, 100));
  EXPECT_EQ(in, out);
}

TEST_F(MemoryRequests, FrameSizeFollowsGeometryAndFormat) {
  // Written straight through the view: geometry 10 in bits 3 and up, 80, makes frames 16 MiB, so
  // frame 1 starts at 16 MiB.
  board_.SetRegister(0, 10 << 3);  // geometry 10 doubles this board's frames
  const std::uint8_t marker[4] = {9, 8, 7, 6};
  // Dma takes a mutable pointer, but a host-to-board transfer only reads the buffer.
  ASSERT_TRUE(Dma(2, const_cast<std::uint8_t*>(marker), 1, 4, 0));
  EXPECT_EQ(board_.FrameMemory()[16 * kMiB], std::byte{9});

  // On 0x10322950 geometry 0 with register 267 bit 3 is geometry 16; format 16 (register 1 bit 6)
  // makes its frames eight times the base size.
  auto wide = OpenBoard(4, 1);
  auto wideBoard = *sim::BoardView::Attach(4, 1);
  wideBoard.SetRegister(267, 0x8);
  wideBoard.SetRegister(1, 0x40);
  Request request = DmaRecord(4, 1, 2, marker, 1, 4, 0);
  ASSERT_TRUE(wide.IoControl(win::kIoctlKsProperty, request.Span()));
  // Eight times the 8 MiB base makes frame 1 start at 64 MiB.
  EXPECT_EQ(wideBoard.FrameMemory()[64 * kMiB], std::byte{9});
}

// A writer's next frame goes to the other frame of the pair: a write maps those pages in for the
// writer (without changing them), and nothing else; a read maps in only what it reads.
TEST_F(MemoryRequests, AWriteMapsInTheSamePlaceOfThePartnerFrameUnchanged) {
  constexpr std::uint32_t kFrameBytes = 8 * kMiB;
  constexpr std::uint32_t kBytes = 1 * kMiB;
  constexpr std::uint64_t kTransferKilobytes = kBytes / 1024;
  // Pages of the board's header and registers a request may touch for the first time.
  constexpr std::uint64_t kSlackKilobytes = 256;
  // Frames pair as 0 with 1 and 2 with 3: a 1 MiB write maps in its own pages and the same place
  // in the partner, 2048 KiB in all, while a read maps in only its own 1024 KiB.
  const struct {
    std::uint32_t flags;
    std::uint32_t frame;
    std::uint32_t offset;
    std::uint64_t mappedKilobytes;
    std::optional<std::uint32_t> partner;
  } cases[] = {
      {2, 0, 0, 2 * kTransferKilobytes, 1u},
      {2, 3, 4 * kMiB, 2 * kTransferKilobytes, 2u},
      {1, 6, 0, kTransferKilobytes, std::nullopt},
  };
  const void* viewMemory = board_.FrameMemory().data();
  std::vector<std::uint8_t> frame(kBytes, 0x3C);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame " << c.frame << " flags " << c.flags);
    if (c.partner) {
      const std::size_t at = std::size_t{*c.partner} * kFrameBytes + c.offset;
      // The partner region is filled through the test's own view, which the count leaves out, so
      // the later check shows the write left it unchanged.
      std::memset(board_.MutableFrameMemory().data() + at, 0xA5, kBytes);
    }
    const std::uint64_t before = MappedKilobytesOfBoard(rig_.id(), viewMemory);
    ASSERT_TRUE(Dma(c.flags, frame.data(), c.frame, kBytes, c.offset));
    const std::uint64_t grown = MappedKilobytesOfBoard(rig_.id(), viewMemory) - before;
    EXPECT_GE(grown, c.mappedKilobytes);
    // Growth must reach the expected kilobytes and stay within the 256 KiB slack above them.
    EXPECT_LT(grown, c.mappedKilobytes + kSlackKilobytes);
    if (c.partner) {
      const std::size_t at = std::size_t{*c.partner} * kFrameBytes + c.offset;
      const std::vector<std::byte> expected(kBytes, std::byte{0xA5});
      EXPECT_EQ(std::memcmp(board_.FrameMemory().data() + at, expected.data(), kBytes), 0);
      // A second write of the same frame maps nothing more in.
      const std::uint64_t again = MappedKilobytesOfBoard(rig_.id(), viewMemory);
      ASSERT_TRUE(Dma(c.flags, frame.data(), c.frame, kBytes, c.offset));
      EXPECT_LT(MappedKilobytesOfBoard(rig_.id(), viewMemory) - again, kSlackKilobytes);
    }
  }
}

TEST_F(MemoryRequests, TransfersReachingPastFrameMemoryAreRefused) {
  std::vector<std::uint8_t> buffer(16);
  const std::uint32_t frameBytes = 8 * kMiB;
  // Frame 31 is the last: 16 bytes at 8 MiB - 16 end exactly at the end of frame memory, and at 8
  // MiB - 15 one byte lies past it.
  EXPECT_TRUE(Dma(1, buffer.data(), 31, 16, frameBytes - 16));  // the last 16 bytes
  EXPECT_FALSE(Dma(1, buffer.data(), 31, 16, frameBytes - 15));
  EXPECT_EQ(win::GetLastError(), win::kErrorInvalidParameter);
  // Frame 32 lies beyond the 32 frames, frame and offset both at 0xFFFFFFFF are far outside, flags
  // 3 is no direction, and a null host address is refused.
  EXPECT_FALSE(Dma(2, buffer.data(), 32, 1, 0));
  EXPECT_FALSE(Dma(2, buffer.data(), 0xFFFFFFFF, 16, 0xFFFFFFFF));
  EXPECT_FALSE(Dma(3, buffer.data(), 0, 16, 0));
  EXPECT_FALSE(Dma(1, nullptr, 0, 16, 0));
}

TEST_F(MemoryRequests, InjectedDmaFaultFailsTransfersButNotLocks) {
  std::vector<std::uint8_t> buffer(16, 0xEE);
  // With injected DMA faults a transfer fails with an I/O device error and leaves board memory as
  // it was, while a lock on engine 0 still succeeds.
  board_.FailDma(true);
  EXPECT_FALSE(Dma(2, buffer.data(), 0, 16, 0));
  EXPECT_EQ(win::GetLastError(), win::kErrorIoDevice);
  EXPECT_EQ(board_.FrameMemory()[0], std::byte{0});
  Request lock = DmaRecord(4, 0, 1, buffer.data(), 0, 16, 0);
  EXPECT_TRUE(device_.IoControl(win::kIoctlKsProperty, lock.Span()));
  board_.FailDma(false);
  EXPECT_TRUE(Dma(2, buffer.data(), 0, 16, 0));
}

TEST_F(MemoryRequests, BufferLocksAreCountedUntilUnlockedOrClosed) {
  std::vector<std::uint8_t> a(64), b(64);
  for (const void* host :
       {static_cast<const void*>(a.data()), static_cast<const void*>(b.data())}) {
    // Engine 0 with flags 1 locks the 64-byte buffer at the host address; each lock adds one to
    // the board's count.
    Request lock = DmaRecord(4, 0, 1, host, 0, 64, 0);
    ASSERT_TRUE(device_.IoControl(win::kIoctlKsProperty, lock.Span()));
  }
  EXPECT_EQ(board_.LockedBufferCount(), 2u);
  // An unlock, flags 2, names the buffer by address; its byte count may be 0.
  Request unlock = DmaRecord(4, 0, 2, a.data(), 0, 0, 0);
  ASSERT_TRUE(device_.IoControl(win::kIoctlKsProperty, unlock.Span()));
  EXPECT_EQ(board_.LockedBufferCount(), 1u);
  EXPECT_FALSE(device_.IoControl(win::kIoctlKsProperty, unlock.Span()));  // not locked any more
  // A lock of 0 bytes is refused.
  Request empty = DmaRecord(4, 0, 1, a.data(), 0, 0, 0);
  EXPECT_FALSE(device_.IoControl(win::kIoctlKsProperty, empty.Span()));
  // Closing the device releases its remaining lock.
  device_.Close();
  EXPECT_EQ(board_.LockedBufferCount(), 0u);
}

TEST_F(MemoryRequests, MappedRegionsShowTheBoardAndUnmapOnlyWhatWasMapped) {
  const struct {
    std::uint8_t region;
    std::size_t size;
  } regions[] = {{0, std::size_t{256} * kMiB}, {1, 4096 * 4}, {2, 64 * 1024}};
  for (const auto& r : regions) {
    // Mapping is id 2 with flags 1 to map and 2 to unmap; the region number goes in byte 40, and
    // the answer puts the address at 24 and the size at 32.
    Request map(4, 2, 1, 48);
    map.Put8(40, r.region);
    ASSERT_TRUE(device_.IoControl(win::kIoctlKsProperty, map.Span())) << int{r.region};
    const std::uint64_t address = map.Get64(24);
    ASSERT_NE(address, 0u);
    EXPECT_EQ(map.Get32(32), r.size);
    auto* bytes = reinterpret_cast<std::uint8_t*>(address);
    if (r.region == 0) {
      bytes[5] = 0x5A;
      EXPECT_EQ(board_.FrameMemory()[5], std::byte{0x5A});
    } else if (r.region == 1) {
      std::uint32_t id = 0;
      // Register 50 holds the same value as the rig text gives for this board.
      std::memcpy(&id, bytes + 50 * 4, 4);
      EXPECT_EQ(id, 0x10196500u);
      // A register set through the view shows up in the mapping at once, so the mapping is the
      // board's live memory.
      board_.SetRegister(3, 0xCAFE);
      std::memcpy(&id, bytes + 3 * 4, 4);
      EXPECT_EQ(id, 0xCAFEu);
    } else {
      bytes[7] = 0x77;
      EXPECT_EQ(board_.AuxRegion()[7], std::byte{0x77});
    }
    Request wrongRegion(4, 2, 2, 48);
    wrongRegion.Put64(24, address);
    // Unmapping with another region number is refused and leaves the mapping in place for the
    // correct unmap; a second unmap then fails with invalid-parameter.
    wrongRegion.Put8(40, static_cast<std::uint8_t>((r.region + 1) % 3));
    EXPECT_FALSE(device_.IoControl(win::kIoctlKsProperty, wrongRegion.Span()));
    Request unmap(4, 2, 2, 48);
    unmap.Put64(24, address);
    unmap.Put8(40, r.region);
    EXPECT_TRUE(device_.IoControl(win::kIoctlKsProperty, unmap.Span()));
    EXPECT_FALSE(device_.IoControl(win::kIoctlKsProperty, unmap.Span()));
    EXPECT_EQ(win::GetLastError(), win::kErrorInvalidParameter);
  }
  Request badRegion(4, 2, 1, 48);
  // No region 3 exists, so the map request is refused.
  badRegion.Put8(40, 3);
  EXPECT_FALSE(device_.IoControl(win::kIoctlKsProperty, badRegion.Span()));
}

}  // namespace
}  // namespace orvik::test
