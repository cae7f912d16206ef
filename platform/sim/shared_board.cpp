// Creation and attachment of a board's shared state. The first process creates the object with
// O_EXCL, sizes and initialises it, then raises the ready word; any other process waits (bounded)
// for that word before it touches the board.
#include "shared_board.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "board_catalogue.h"
#include "flash_image.h"
#include "vertical_clock.h"
#include "win/win_types.h"

namespace orvik::sim {

namespace {

// Written last by the creator; until the word reads this value, other processes treat the object
// as not ready.
constexpr std::uint32_t kBoardReady = 0x4F52564B;  // "ORVK"
// Every region starts on a 64 KiB boundary, a multiple of the page size for pages up to 64 KiB, so
// MapRegion can pass these offsets to mmap.
constexpr std::size_t kRegionAlignment = 64 * 1024;
// One deadline covers both the wait for the object's size and the wait for its ready word.
constexpr auto kReadyWait = std::chrono::seconds(3);
constexpr int kLockWaitSeconds = 5;

// Rounds up to the next 64 KiB multiple: 100 gives 65536, 65536 stays 65536 and 0 stays 0.
constexpr std::size_t AlignUp(std::size_t n) {
  return (n + kRegionAlignment - 1) / kRegionAlignment * kRegionAlignment;
}

struct BoardLayout {
  std::size_t cardRegisters;
  std::size_t driverRegisters;
  std::size_t aux;
  std::size_t frameMemory;
  std::size_t frameMemoryBytes;
  std::size_t total;
};

// The order is header, card registers, driver registers, aux, frame memory. The three register and
// aux regions each pad to 65536 bytes (16384, 4096 and 65536 bytes of content), so frame memory
// starts 196608 bytes after the card registers. It comes last and is not padded. The accessors
// recompute this from the header's frameMemoryBytes, so creator and openers agree.
BoardLayout LayoutFor(std::uint64_t frameMemoryBytes) {
  BoardLayout layout{};
  layout.cardRegisters = AlignUp(sizeof(BoardHeader));
  layout.driverRegisters = layout.cardRegisters + AlignUp(kCardRegisterCount * 4);
  layout.aux = layout.driverRegisters + AlignUp(kDriverRegisterCount * 4);
  layout.frameMemory = layout.aux + AlignUp(kAuxRegionBytes);
  layout.frameMemoryBytes = static_cast<std::size_t>(frameMemoryBytes);
  layout.total = layout.frameMemory + layout.frameMemoryBytes;
  return layout;
}

struct MappedObject {
  int fd = -1;
  void* base = nullptr;
};

// Opens the named object, creating and initialising it when it does not exist yet. The first u32 of
// the object is its ready word.
MappedObject OpenOrCreate(const std::string& name, std::size_t size, std::uint32_t readyValue,
                          const std::function<void(void*)>& initialise) {
  // A retry covers the object being unlinked between the failed exclusive create and the plain
  // open.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // O_EXCL makes exactly one process the creator; every other caller gets EEXIST and takes the
    // opener path.
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      // A failed creation unlinks the name, so a later attempt can create the object again instead
      // of waiting on a half-made one.
      if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        shm_unlink(name.c_str());
        return {};
      }
      void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (base == MAP_FAILED) {
        close(fd);
        shm_unlink(name.c_str());
        return {};
      }
      // The new object is zero-filled by ftruncate, so initialise sets only what must be nonzero.
      // The release store of the ready word comes after it, so an opener that loads the word with
      // acquire sees the initialised contents.
      initialise(base);
      StoreShared(*static_cast<std::uint32_t*>(base), readyValue);
      return {fd, base};
    }
    if (errno != EEXIST) return {};
    fd = shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // removed in between: try to create it again
      return {};
    }
    // The creator may still be sizing and initialising the object.
    const auto deadline = std::chrono::steady_clock::now() + kReadyWait;
    // Mapping and touching pages past the object's current end would fault, so the opener first
    // waits until the creator's ftruncate has set the full size.
    struct stat status {};
    while (fstat(fd, &status) == 0 && static_cast<std::size_t>(status.st_size) < size &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fstat(fd, &status) != 0 || static_cast<std::size_t>(status.st_size) < size) {
      close(fd);
      return {};
    }
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
      close(fd);
      return {};
    }
    // The ready word is the object's first u32, the `ready` field of both BoardHeader and
    // RigHeader.
    const auto& ready = *static_cast<const std::uint32_t*>(base);
    while (LoadShared(ready) != readyValue && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // On time-out the mapping and descriptor are released, and the caller sees an empty
    // MappedObject.
    if (LoadShared(ready) != readyValue) {
      munmap(base, size);
      close(fd);
      return {};
    }
    return {fd, base};
  }
  return {};
}

// Runs only in the creating process, before the ready word is raised. The mutex is process-shared
// and robust, so every mapping can lock it and a holder's death is reported to the next locker.
// The flash header is written, card register 50 takes the board ID, and driver register 10002
// (index 2) takes the default driver version.
void InitialiseBoard(void* base, const RigBoard& board, const BoardLayout& layout) {
  auto& header = *static_cast<BoardHeader*>(base);
  header.layoutSize = static_cast<std::uint32_t>(sizeof(BoardHeader));
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&header.mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  header.boardType = static_cast<std::uint32_t>(board.type);
  header.boardNumber = board.number;
  header.boardId = board.boardId;
  header.frameMemoryBytes = layout.frameMemoryBytes;
  header.createdNs = MonotonicNanoseconds();
  header.crystalOffsetPpb = board.crystalOffsetPpb;
  header.clockTimingKey = 0;  // timed from register 0 at the first count
  WriteFlashImage(board.boardId, header.flash);

  auto* bytes = static_cast<std::byte*>(base);
  auto* cardRegisters = reinterpret_cast<std::uint32_t*>(bytes + layout.cardRegisters);
  cardRegisters[kBoardIdRegister] = board.boardId;
  auto* driverRegisters = reinterpret_cast<std::uint32_t*>(bytes + layout.driverRegisters);
  driverRegisters[10002 - kFirstDriverRegister] = kDefaultDriverVersion;
}

}  // namespace

std::string SharedObjectPrefix(const std::string& simId) {
  return "orvik-sim." + EscapedSimId(simId) + ".";
}

std::string SharedBoard::ObjectName(const std::string& simId, const RigBoard& board) {
  // The header's size is part of the name: a board left in shared memory by a build whose board
  // state is laid out otherwise is never read at the wrong offsets (nor waited on for its size).
  char suffix[80] = {};
  std::snprintf(suffix, sizeof suffix, "board%d.%u.%08X.h%zu", board.type, board.number,
                board.boardId, sizeof(BoardHeader));
  return "/" + SharedObjectPrefix(simId) + suffix;
}

// The frame-memory size comes from the catalogue by board ID. Since the ID is part of the name,
// the same type and number with another ID gets a separate object.
std::shared_ptr<SharedBoard> SharedBoard::Open(const std::string& simId, const RigBoard& board) {
  const BoardLayout layout = LayoutFor(FrameMemoryOf(board.boardId).TotalBytes());
  const MappedObject object =
      OpenOrCreate(ObjectName(simId, board), layout.total, kBoardReady,
                   [&](void* base) { InitialiseBoard(base, board, layout); });
  if (!object.base) {
    win::SetLastError(win::kErrorGenFailure);
    return nullptr;
  }
  return std::make_shared<SharedBoard>(Token{}, object.fd, object.base, layout.total);
}

SharedBoard::SharedBoard(Token, int fd, void* base, std::size_t size)
    : fd_(fd),
      base_(static_cast<std::byte*>(base)),
      size_(size),
      header_(static_cast<BoardHeader*>(base)) {}

// Releases only this process's mapping and descriptor; the named object stays until it is
// unlinked.
SharedBoard::~SharedBoard() {
  munmap(base_, size_);
  close(fd_);
}

// Each accessor rebuilds the layout from the header's frameMemoryBytes, which the creator wrote
// before the object became ready.
std::span<std::uint32_t> SharedBoard::CardRegisters() const {
  const BoardLayout layout = LayoutFor(header_->frameMemoryBytes);
  return {reinterpret_cast<std::uint32_t*>(base_ + layout.cardRegisters), kCardRegisterCount};
}

std::span<std::uint32_t> SharedBoard::DriverRegisters() const {
  const BoardLayout layout = LayoutFor(header_->frameMemoryBytes);
  return {reinterpret_cast<std::uint32_t*>(base_ + layout.driverRegisters), kDriverRegisterCount};
}

std::span<std::byte> SharedBoard::AuxRegion() const {
  const BoardLayout layout = LayoutFor(header_->frameMemoryBytes);
  return {base_ + layout.aux, kAuxRegionBytes};
}

std::span<std::byte> SharedBoard::FrameMemory() const {
  const BoardLayout layout = LayoutFor(header_->frameMemoryBytes);
  return {base_ + layout.frameMemory, layout.frameMemoryBytes};
}

// Creates a second, independent mapping through the descriptor. RegisterSpace covers only the 4096
// card registers (16384 bytes), not the driver registers. An unknown region gives nullptr and
// leaves `size` untouched.
void* SharedBoard::MapRegion(BoardRegion region, std::size_t& size) const {
  const BoardLayout layout = LayoutFor(header_->frameMemoryBytes);
  std::size_t offset = 0;
  switch (region) {
    case BoardRegion::FrameMemory:
      offset = layout.frameMemory;
      size = layout.frameMemoryBytes;
      break;
    case BoardRegion::RegisterSpace:
      offset = layout.cardRegisters;
      size = kCardRegisterCount * 4;
      break;
    case BoardRegion::Aux:
      offset = layout.aux;
      size = kAuxRegionBytes;
      break;
    default:
      return nullptr;
  }
  void* address =
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(offset));
  return address == MAP_FAILED ? nullptr : address;
}

bool SharedBoard::PrepareFrameWrite(std::uint64_t offset, std::uint64_t bytes) const {
  const std::span<std::byte> memory = FrameMemory();
  // Rejects empty and out-of-range requests. Comparing bytes with size minus offset avoids the
  // overflow that offset + bytes could cause.
  if (bytes == 0 || offset >= memory.size() || bytes > memory.size() - offset) return false;
  std::lock_guard lock(preparedMutex_);
  // A range lying inside one prepared earlier needs no new madvise call.
  for (const auto& [preparedOffset, preparedBytes] : prepared_) {
    if (offset >= preparedOffset && offset + bytes <= preparedOffset + preparedBytes) return true;
  }
  // Whole pages around the range: the frame memory itself starts on a page boundary of the
  // mapping, and its last page is mapped whole.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // Example with 4096-byte pages: offset 5000 and 10000 bytes round out to memory offsets 4096
  // through 16384, three pages.
  const auto first = reinterpret_cast<std::uintptr_t>(memory.data() + offset) / page * page;
  const auto end =
      (reinterpret_cast<std::uintptr_t>(memory.data() + offset + bytes) + page - 1) / page * page;
  // Populating for writing faults the pages in as a write would, without writing them.
  if (madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) != 0) return false;
  // A play writes few frame sizes; a mapping that saw many starts its list again.
  constexpr std::size_t kPreparedRangesKept = 8;
  // Once eight ranges are kept the list starts empty again, which bounds the scan above.
  if (prepared_.size() >= kPreparedRangesKept) prepared_.clear();
  prepared_.emplace_back(offset, bytes);
  return true;
}

SharedBoard::Lock::~Lock() {
  if (mutex_) pthread_mutex_unlock(mutex_);
}

// pthread_mutex_timedlock takes an absolute CLOCK_REALTIME deadline, hence the current time plus
// five seconds; a jump of the wall clock changes the real wait.
std::optional<SharedBoard::Lock> SharedBoard::Acquire() const {
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += kLockWaitSeconds;
  const int result = pthread_mutex_timedlock(&header_->mutex, &deadline);
  if (result == 0) return Lock(&header_->mutex);
  // With EOWNERDEAD the caller already holds the lock. Marking it consistent keeps the mutex
  // usable; unlocking it unmarked would leave it unrecoverable for every process.
  if (result == EOWNERDEAD) {
    // The holder died mid-request; the board's words are each consistent on their own.
    pthread_mutex_consistent(&header_->mutex);
    return Lock(&header_->mutex);
  }
  // A time-out or any other error gives nullopt, and the lock is not held.
  return std::nullopt;
}

// Card registers are 0-4095 and driver registers 10000-11023; numbers in between or beyond give
// nullopt. The subtraction is tested only after reg >= 10000, so it cannot wrap.
std::optional<std::uint32_t> SharedBoard::LoadRegister(std::uint32_t reg) const {
  if (reg < kCardRegisterCount) return LoadShared(CardRegisters()[reg]);
  if (reg >= kFirstDriverRegister && reg - kFirstDriverRegister < kDriverRegisterCount) {
    return LoadShared(DriverRegisters()[reg - kFirstDriverRegister]);
  }
  return std::nullopt;
}

// Uses the same register numbering as LoadRegister; false means the number maps to neither
// register bank and nothing was stored.
bool SharedBoard::StoreRegister(std::uint32_t reg, std::uint32_t value) const {
  if (reg < kCardRegisterCount) {
    StoreShared(CardRegisters()[reg], value);
    return true;
  }
  if (reg >= kFirstDriverRegister && reg - kFirstDriverRegister < kDriverRegisterCount) {
    StoreShared(DriverRegisters()[reg - kFirstDriverRegister], value);
    return true;
  }
  return false;
}

std::shared_ptr<SharedRig> SharedRig::Open(const std::string& simId) {
  const std::string name = "/" + SharedObjectPrefix(simId) + "rig";
  // The initialiser does nothing because the zero-filled object already has failOpens at 0; only
  // the ready word is raised.
  const MappedObject object = OpenOrCreate(name, sizeof(RigHeader), kBoardReady, [](void*) {});
  if (!object.base) {
    win::SetLastError(win::kErrorGenFailure);
    return nullptr;
  }
  return std::make_shared<SharedRig>(Token{}, object.fd, static_cast<RigHeader*>(object.base));
}

// Unmaps only this process's view of the rig state; the shared object itself remains.
SharedRig::~SharedRig() {
  munmap(header_, sizeof(RigHeader));
  close(fd_);
}

}  // namespace orvik::sim
