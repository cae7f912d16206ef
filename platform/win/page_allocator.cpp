// Anonymous private mappings as page buffers.
#include "page_allocator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "win_types.h"

namespace orvik::win {

std::size_t PageSize() {
  static const std::size_t pageSize = [] {
    const long reported = ::sysconf(_SC_PAGESIZE);
    return reported > 0 ? static_cast<std::size_t>(reported) : std::size_t{4096};
  }();
  return pageSize;
}

PageBuffer::~PageBuffer() { Free(); }

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mappedSize_(std::exchange(other.mappedSize_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    base_ = std::exchange(other.base_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mappedSize_ = std::exchange(other.mappedSize_, 0);
  }
  return *this;
}

void PageBuffer::Free() {
  if (base_ != nullptr) ::munmap(base_, mappedSize_);
  base_ = nullptr;
  size_ = 0;
  mappedSize_ = 0;
}

PageBuffer AllocatePages(std::size_t size) {
  const std::size_t pageSize = PageSize();
  if (size == 0 || size > SIZE_MAX - (pageSize - 1)) {
    SetLastError(kErrorInvalidParameter);
    return {};
  }
  const std::size_t mappedSize = (size + pageSize - 1) / pageSize * pageSize;
  // A fresh anonymous mapping is zero-filled and starts on a page boundary.
  void* base = ::mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) {
    SetLastError(kErrorNotEnoughMemory);
    return {};
  }
  return PageBuffer(static_cast<std::uint8_t*>(base), size, mappedSize);
}

}  // namespace orvik::win
