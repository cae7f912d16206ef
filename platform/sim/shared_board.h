// A simulated board's state in POSIX shared memory, the same for every process of the rig, guarded
// by a process-shared robust mutex so that a process dying inside it cannot wedge the board.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rig.h"

namespace orvik::sim {

inline constexpr std::uint32_t kCardRegisterCount = 4096;
inline constexpr std::uint32_t kFirstDriverRegister = 10000;
inline constexpr std::uint32_t kDriverRegisterCount = 1024;
inline constexpr std::uint32_t kBoardIdRegister = 50;
inline constexpr std::size_t kAuxRegionBytes = 64 * 1024;
inline constexpr std::size_t kFlashImageBytes = 4096;
inline constexpr std::size_t kOpenSlotCount = 64;
inline constexpr std::size_t kLockedBufferSlotCount = 256;
// A driver version with bit 13 set: the driver takes event handles themselves (request Id 11).
inline constexpr std::uint32_t kDefaultDriverVersion = 0x00002A03;
// Enough for a two-minute play at 60 frames a second.
inline constexpr std::size_t kOutputSwitchLogSize = 8192;

// One open device handle of some process.
struct OpenSlot {
  std::int32_t pid;
  std::uint32_t exclusive;
  std::uint64_t connection;
};

// One host buffer locked through the driver.
struct LockedBufferSlot {
  std::int32_t pid;
  std::uint32_t byteCount;
  std::uint64_t connection;
  std::uint64_t address;
};

struct BoardHeader {
  std::uint32_t ready;  // kBoardReady once the creating process has initialised the board
  std::uint32_t layoutSize;
  pthread_mutex_t mutex;
  std::uint32_t boardType;
  std::uint32_t boardNumber;
  std::uint32_t boardId;
  std::uint32_t loadedBitfile;
  std::uint64_t frameMemoryBytes;
  // Fault injection.
  std::uint32_t failRegisterActive;
  std::uint32_t failRegister;
  std::uint32_t failDma;
  std::uint32_t interruptsEnabled;  // bit per interrupt kind
  // Vertical interrupt clock (vertical_clock.h): interrupts fall at clockAnchorNs + k / rate, with
  // rate = clockRateNumerator / clockRateDenominator interrupts a second, and
  // count = clockCountOffset + floor((now - clockAnchorNs) * rate). A change of format or of the
  // reference the board follows (clockTimingKey) re-anchors the clock without the count going back.
  std::uint32_t clockTimingKey;   // 0 until the first count
  std::int32_t crystalOffsetPpb;  // the board's own crystal, shown while it runs free
  std::int64_t createdNs;         // the board's own phase before it ever ran free
  std::int64_t clockAnchorNs;
  std::uint64_t clockRateNumerator;
  std::uint64_t clockRateDenominator;
  std::int64_t clockCountOffset;
  std::int64_t clockChangedNs;
  // Register 18 takes register 14's value at the first vertical interrupt after a write of 14.
  std::uint64_t register14WriteCount;
  std::uint32_t register14Pending;
  // Reads of register 58 still to show the flash busy bit; the word goes to 61 when it clears.
  std::uint32_t flashBusyReads;
  std::uint32_t flashHeldBusy;         // set by tests: the flash never finishes a read
  std::uint32_t dmaDelayMicroseconds;  // set by tests: every frame transfer takes this long more
  // Set by tests: the delay holds for this many more transfers, then ends; 0 holds it until
  // cleared.
  std::uint32_t dmaDelayTransfersLeft;
  // Set by tests: once armed, the board lets `opensBeforeFailure` more opens through and refuses
  // the one after them (then it opens as before), as a board the scan saw and that is gone when
  // it is opened again.
  std::uint32_t openFailureArmed;
  std::uint32_t opensBeforeFailure;
  // The vertical interrupt count at each switch of channel 1's output frame (register 3), the last
  // kOutputSwitchLogSize of them: what the board showed at each interval, for tests and the bench.
  std::uint64_t outputSwitchCount;
  std::uint64_t outputSwitchVertical[kOutputSwitchLogSize];
  OpenSlot opens[kOpenSlotCount];
  LockedBufferSlot lockedBuffers[kLockedBufferSlotCount];
  std::byte flash[kFlashImageBytes];
};

// The memory regions a process can map, by the region number of the memory-map request.
enum class BoardRegion : std::uint8_t { FrameMemory = 0, RegisterSpace = 1, Aux = 2 };

class SharedBoard {
 public:
  // Attaches to the board's shared state, creating it when this process comes first. nullptr (with
  // a last error) when the state cannot be made or never becomes ready.
  static std::shared_ptr<SharedBoard> Open(const std::string& simId, const RigBoard& board);
  static std::string ObjectName(const std::string& simId, const RigBoard& board);

  struct Token {};  // only Open makes boards
  SharedBoard(Token, int fd, void* base, std::size_t size);
  SharedBoard(const SharedBoard&) = delete;
  SharedBoard& operator=(const SharedBoard&) = delete;
  ~SharedBoard();

  BoardHeader& Header() const { return *header_; }
  std::uint32_t BoardId() const { return header_->boardId; }
  int BoardType() const { return static_cast<int>(header_->boardType); }
  std::span<std::uint32_t> CardRegisters() const;
  std::span<std::uint32_t> DriverRegisters() const;
  std::span<std::byte> AuxRegion() const;
  std::span<std::byte> FrameMemory() const;

  // Makes the frame-memory pages of [offset, offset + bytes) writable in this process's mapping
  // without changing a byte, so that a transfer into them later does not stop for a page fault
  // per page (thousands for one frame). A range is prepared once per mapping; false when the
  // system cannot prepare it (the transfer then faults its pages in itself).
  bool PrepareFrameWrite(std::uint64_t offset, std::uint64_t bytes) const;

  // Maps one region into this process again (as the driver's map request does); the caller owns
  // the mapping and releases it with munmap. nullptr on failure.
  void* MapRegion(BoardRegion region, std::size_t& size) const;

  // The board mutex. A lock left by a process that died is taken over; a lock that stays held by a
  // live process for seconds gives nullopt (the request then fails with a time-out).
  class Lock {
   public:
    explicit Lock(pthread_mutex_t* mutex) : mutex_(mutex) {}
    Lock(Lock&& other) noexcept : mutex_(other.mutex_) { other.mutex_ = nullptr; }
    Lock& operator=(Lock&&) = delete;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock();
    // Leaves the mutex held for good (a test makes a process die holding it).
    void Abandon() { mutex_ = nullptr; }

   private:
    pthread_mutex_t* mutex_;
  };
  std::optional<Lock> Acquire() const;

  // Card registers and driver-held registers read and written without driver semantics.
  std::optional<std::uint32_t> LoadRegister(std::uint32_t reg) const;
  bool StoreRegister(std::uint32_t reg, std::uint32_t value) const;

 private:
  int fd_;
  std::byte* base_;
  std::size_t size_;
  BoardHeader* header_;
  // The frame-memory ranges PrepareFrameWrite made writable in this mapping, as offset and size.
  mutable std::mutex preparedMutex_;
  mutable std::vector<std::pair<std::uint64_t, std::uint64_t>> prepared_;
};

// State of the whole rig (not of one board).
struct RigHeader {
  std::uint32_t ready;
  std::uint32_t failOpens;
};

class SharedRig {
 public:
  static std::shared_ptr<SharedRig> Open(const std::string& simId);
  struct Token {};
  SharedRig(Token, int fd, RigHeader* header) : fd_(fd), header_(header) {}
  SharedRig(const SharedRig&) = delete;
  SharedRig& operator=(const SharedRig&) = delete;
  ~SharedRig();
  RigHeader& Header() const { return *header_; }

 private:
  int fd_;
  RigHeader* header_;
};

// The names (without the leading '/') of every shared object of a rig.
std::string SharedObjectPrefix(const std::string& simId);

// Reads and writes a u32 in memory shared with other processes.
inline std::uint32_t LoadShared(const std::uint32_t& value) {
  return __atomic_load_n(&value, __ATOMIC_ACQUIRE);
}
inline void StoreShared(std::uint32_t& value, std::uint32_t newValue) {
  __atomic_store_n(&value, newValue, __ATOMIC_RELEASE);
}

}  // namespace orvik::sim
