// Whole pages from the operating system, as VirtualAlloc(MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)
// gives them: zero-filled, page-aligned, readable and writable, returned when the buffer goes.
// The output engine stages each frame in one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvik::win {

class PageBuffer {
 public:
  PageBuffer() = default;
  ~PageBuffer();
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  // The bytes asked for (the mapping itself runs on to the end of its last page).
  std::span<std::uint8_t> Bytes() { return {base_, size_}; }
  std::span<const std::uint8_t> Bytes() const { return {base_, size_}; }
  std::uint8_t* data() { return base_; }
  std::size_t size() const { return size_; }
  bool empty() const { return base_ == nullptr; }

 private:
  friend PageBuffer AllocatePages(std::size_t size);
  PageBuffer(std::uint8_t* base, std::size_t size, std::size_t mappedSize)
      : base_(base), size_(size), mappedSize_(mappedSize) {}
  void Free();

  std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mappedSize_ = 0;
};

std::size_t PageSize();

// An empty buffer and the last error when the pages cannot be had: kErrorInvalidParameter for a
// size of 0 or one whose rounding up to whole pages overflows, kErrorNotEnoughMemory when the
// system refuses. Never throws.
PageBuffer AllocatePages(std::size_t size);

}  // namespace orvik::win
