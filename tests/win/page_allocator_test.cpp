// Page buffers: zero-filled, page-aligned, writable to the last byte, returned on destruction (or
// kept for the next frame of the same size and zeroed again),
// refused when the size cannot be had.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "win/page_allocator.h"
#include "win/win_types.h"

namespace orvik::win {
namespace {

bool IsMapped(const void* address) {
  // msync answers ENOMEM for an address with no mapping.
  return ::msync(const_cast<void*>(address), 1, MS_ASYNC) == 0;
}

TEST(PageAllocator, BuffersAreZeroedAlignedAndWritableToTheEnd) {
  const std::size_t page = PageSize();
  // Around page boundaries, the 24-byte record and a 1080-line BGRA frame.
  const std::size_t sizes[] = {1, 24, page - 1, page, page + 1, 1920u * 1080u * 4u, 1125u * 7680u};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    PageBuffer buffer = AllocatePages(size);
    ASSERT_FALSE(buffer.empty());
    EXPECT_EQ(buffer.size(), size);
    EXPECT_EQ(buffer.Bytes().size(), size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % page, 0u);
    EXPECT_TRUE(std::all_of(buffer.Bytes().begin(), buffer.Bytes().end(),
                            [](std::uint8_t byte) { return byte == 0; }));
    std::fill(buffer.Bytes().begin(), buffer.Bytes().end(), std::uint8_t{0xA5});
    EXPECT_EQ(buffer.Bytes().back(), 0xA5);
  }
}

TEST(PageAllocator, PagesGoBackWhenTheBufferGoes) {
  const void* address = nullptr;
  {
    PageBuffer buffer = AllocatePages(3 * PageSize());
    ASSERT_FALSE(buffer.empty());
    address = buffer.data();
    PageBuffer moved = std::move(buffer);
    EXPECT_TRUE(buffer.empty());  // NOLINT(bugprone-use-after-move): moved buffers are empty
    EXPECT_EQ(moved.data(), address);
    EXPECT_TRUE(IsMapped(address));
  }
  EXPECT_FALSE(IsMapped(address));

  PageBuffer target = AllocatePages(1);
  const void* replaced = target.data();
  target = AllocatePages(PageSize());
  EXPECT_FALSE(target.empty());
  if (replaced != target.data()) {
    EXPECT_FALSE(IsMapped(replaced));
  }
}

// Frame-sized buffers are given back and taken again every frame; whatever the last holder wrote,
// the next one starts from zeros, as from a fresh commit.
TEST(PageAllocator, FrameSizedBuffersTakenAgainAreZeroed) {
  constexpr std::size_t kFrame = 1125u * 7680u;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    PageBuffer first = AllocatePages(kFrame);
    PageBuffer second = AllocatePages(kFrame);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    for (PageBuffer* buffer : {&first, &second}) {
      EXPECT_TRUE(std::all_of(buffer->Bytes().begin(), buffer->Bytes().end(),
                              [](std::uint8_t byte) { return byte == 0; }));
      std::fill(buffer->Bytes().begin(), buffer->Bytes().end(), std::uint8_t{0x5A});
    }
  }
}

TEST(PageAllocator, SizesThatCannotBeHadAnswerAnEmptyBuffer) {
  struct Case {
    std::size_t size;
    std::uint32_t error;
  };
  const std::size_t page = PageSize();
  const Case cases[] = {
      {0, kErrorInvalidParameter},
      {SIZE_MAX, kErrorInvalidParameter},             // rounding up to pages overflows
      {SIZE_MAX - page + 2, kErrorInvalidParameter},  // the first size whose rounding overflows
      {SIZE_MAX - page + 1 - page, kErrorNotEnoughMemory},  // rounds fine, but no system has it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    SetLastError(kErrorSuccess);
    PageBuffer buffer = AllocatePages(c.size);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_TRUE(buffer.Bytes().empty());
    EXPECT_EQ(GetLastError(), c.error);
  }
}

}  // namespace
}  // namespace orvik::win
