// Anonymous private mappings as page buffers.
#include "page_allocator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "win_types.h"

namespace orvik::win {
namespace {

// The output engine takes a frame-sized buffer per board and frame and gives it back at once.
// Faulting in fresh pages for every frame costs several times the frame's own conversion, so
// released large mappings are kept for the next request of the same size and handed out zeroed
// again: the caller sees exactly what a fresh commit gives.
constexpr std::size_t kReusedMappingMinimum = std::size_t{1} << 20;
constexpr std::size_t kReusedMappingsKept = 16;
constexpr std::size_t kReusedBytesKept = std::size_t{512} << 20;

struct KeptMapping {
  void* base;
  std::size_t mappedSize;
};

class KeptMappings {
 public:
  void* Take(std::size_t mappedSize) {
    std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->mappedSize != mappedSize) continue;
      void* base = it->base;
      keptBytes_ -= mappedSize;
      kept_.erase(it);
      return base;
    }
    return nullptr;
  }

  bool Keep(void* base, std::size_t mappedSize) {
    if (mappedSize < kReusedMappingMinimum) return false;
    std::lock_guard lock(mutex_);
    if (kept_.size() >= kReusedMappingsKept || keptBytes_ + mappedSize > kReusedBytesKept)
      return false;
    kept_.push_back({base, mappedSize});
    keptBytes_ += mappedSize;
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<KeptMapping> kept_;
  std::size_t keptBytes_ = 0;
};

KeptMappings& Kept() {
  static KeptMappings kept;
  return kept;
}

}  // namespace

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
  if (base_ != nullptr && !Kept().Keep(base_, mappedSize_)) ::munmap(base_, mappedSize_);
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
  if (void* kept = Kept().Take(mappedSize); kept != nullptr) {
    std::memset(kept, 0, mappedSize);
    return PageBuffer(static_cast<std::uint8_t*>(kept), size, mappedSize);
  }
  // A fresh anonymous mapping is zero-filled and starts on a page boundary.
  void* base =
      ::mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) {
    SetLastError(kErrorNotEnoughMemory);
    return {};
  }
  // Frames are large and written whole: huge pages fault in far fewer steps where the system has
  // them.
  if (mappedSize >= kReusedMappingMinimum) ::madvise(base, mappedSize, MADV_HUGEPAGE);
  return PageBuffer(static_cast<std::uint8_t*>(base), size, mappedSize);
}

}  // namespace orvik::win
