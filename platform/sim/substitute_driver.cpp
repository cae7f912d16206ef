// The substitute kernel driver. Every request is a kernel-streaming property request: a 24-byte
// header (property set = the board type's interface class, request Id, flags) and the record of
// the request, in one buffer that carries the answer back.
#include "substitute_driver.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "board_catalogue.h"
#include "byte_fields.h"
#include "flash_image.h"
#include "shared_board.h"
#include "sim_devices.h"
#include "vertical_clock.h"
#include "win/events.h"
#include "win/win_types.h"

namespace orvik::sim {

namespace {

using win::SetLastError;

// Header layout: the interface class GUID in bytes 0-15, the request id at 16 and the flags at 20;
// records follow from byte 24.
constexpr std::size_t kHeaderBytes = 24;
// The handlers for registers, mapping, interrupts, subscriptions and DMA refuse any flags value
// other than these two.
constexpr std::uint32_t kFlagsGet = 1;  // get / enable / map / toward the host / subscribe / lock
constexpr std::uint32_t kFlagsSet =
    2;  // set / disable / unmap / toward the card / unsubscribe / unlock

enum RequestId : std::uint32_t {
  kRegisterRequest = 0,
  kMemoryMapRequest = 2,
  kInterruptControlRequest = 3,
  kSubscriptionByVariableRequest = 4,
  kDmaRequest = 5,
  kSubscriptionByHandleRequest = 11,
  kBitFileInformationRequest = 17,
};

// recordBytes is the smallest buffer size accepted, counted from the start of the buffer with the
// header included. For example, the register fields end at byte 40, and bit-file information at 24
// + 1024.
struct RequestShape {
  std::uint32_t id;
  std::size_t recordBytes;
  bool answersZeros;  // an autocirculate query: answered with a zero record
};

// Ids missing from the table, such as 1, 10 and 13, are refused with kErrorNotFound. Entries
// without a handler of their own are accepted as autocirculate requests.
constexpr RequestShape kRequestShapes[] = {
    {kRegisterRequest, 40, false},
    {kMemoryMapRequest, 48, false},
    {kInterruptControlRequest, 32, false},
    {kSubscriptionByVariableRequest, 40, false},
    {kDmaRequest, 80, false},
    {6, 56, false},
    {7, 112, true},
    {8, 168, true},
    {9, 360, true},
    {kSubscriptionByHandleRequest, 40, false},
    {12, 608, true},
    {14, 648, true},
    {15, 208, true},
    {16, 208, false},
    {kBitFileInformationRequest, 1048, false},
    {18, 88, false},
};

// Register numbers with a meaning of their own to the driver.
constexpr std::uint32_t kOutputTimingRegister = 14;
constexpr std::uint32_t kTimingEchoRegister = 18;
constexpr std::uint32_t kGlobalControlRegister = 0;
constexpr std::uint32_t kChannel1ControlRegister = 1;
constexpr std::uint32_t kChannel1OutputFrameRegister = 3;
constexpr std::uint32_t kFlashCommandRegister = 58;
constexpr std::uint32_t kFlashAddressRegister = 59;
constexpr std::uint32_t kFlashDataRegister = 61;
constexpr std::uint32_t kExtendedGeometryRegister = 267;
constexpr std::uint32_t kDriverVersionRegister = 10002;
constexpr std::uint32_t kBitFileSwitchRegister = 10050;

// Only a write of exactly this value to register 58 starts a flash read.
constexpr std::uint32_t kFlashReadCommand = 11;
constexpr std::uint32_t kFlashBusyBit = 0x100;
constexpr std::uint32_t kFlashBusyReadsPerWord = 2;
constexpr std::uint32_t kDriverTakesHandlesBit = 0x2000;
// A get subscription request with this kind is a query for an interrupt count, not a subscription.
constexpr std::uint32_t kInterruptCountSelector = 12;

constexpr std::size_t kBitFileInfoOffset = 24;

// Sets the last error and returns false, so a handler can refuse in a single return statement.
bool Refuse(std::uint32_t error) {
  SetLastError(error);
  return false;
}

// The GUID fields are little-endian; data2 and data3 share the 32-bit word at offset 4, with data2
// in its low half.
win::Guid LoadGuid(std::span<const std::byte> bytes) {
  win::Guid guid;
  guid.data1 = LoadLE32(bytes, 0);
  guid.data2 = static_cast<std::uint16_t>(LoadLE32(bytes, 4) & 0xFFFF);
  guid.data3 = static_cast<std::uint16_t>(LoadLE32(bytes, 4) >> 16);
  for (std::size_t i = 0; i < 8; ++i) guid.data4[i] = std::to_integer<std::uint8_t>(bytes[8 + i]);
  return guid;
}

// Truncates to leave room for the terminating NUL, so a 16-byte field holds at most 15 characters.
// The field must not be empty.
void CopyText(std::span<std::byte> field, std::string_view text) {
  const std::size_t count = std::min(text.size(), field.size() - 1);
  std::memcpy(field.data(), text.data(), count);
  field[count] = std::byte{0};
}

// ---- Registers --------------------------------------------------------------------------------

class RegisterFile {
 public:
  // Built for each request while the caller holds the board lock. now_ is read once, so every
  // value derived within one request uses the same instant.
  explicit RegisterFile(const SharedBoard& board) : board_(board), header_(board.Header()) {}

  // The board ID register always answers the board's ID, whatever is stored. A read of register 18
  // first lets a pending timing echo land before the value is read. The dereference relies on
  // HandleRegister having checked that the register exists.
  std::uint32_t Read(std::uint32_t reg) {
    if (reg == kBoardIdRegister) return board_.BoardId();
    if (reg == kTimingEchoRegister) EchoTimingAfterVerticalInterrupt();
    if (const auto reference = ReferenceRegisterValue(board_, reg, now_)) return *reference;
    const std::uint32_t value = *board_.LoadRegister(reg);
    if (reg == kFlashCommandRegister && HasConfigurationFlash(board_.BoardId())) {
      return AdvanceFlashRead(value);
    }
    return value;
  }

  void Write(std::uint32_t reg, std::uint32_t value) {
    switch (reg) {
      case kBoardIdRegister:
      case kDriverVersionRegister:
      case kReferenceStatusRegister:
      case kReferencePhaseRegister:
      case kReferenceDriftRegister:
      case kReferenceDriftWindowRegister:
        return;  // the board and the driver answer these themselves
      case kChannel1OutputFrameRegister: {
        // The frame goes out from the next vertical interrupt on.
        board_.StoreRegister(reg, value);
        // Switch n goes to slot n % kOutputSwitchLogSize, so once the ring is full each new switch
        // overwrites the oldest entry.
        const std::uint64_t switches = header_.outputSwitchCount++;
        header_.outputSwitchVertical[switches % kOutputSwitchLogSize] =
            VerticalInterruptCount(board_, now_);
        return;
      }
      case kGlobalControlRegister:
        // Count the interrupts so far at the old rate, then go on at the new one.
        VerticalInterruptCount(board_, now_);
        board_.StoreRegister(reg, value);
        VerticalInterruptCount(board_, now_);
        return;
      case kOutputTimingRegister:
        board_.StoreRegister(reg, value);
        // Records the vertical count at the time of the write; register 18 takes the new value
        // only after a later interrupt. Written at count 5, register 18 still reads the old value
        // at count 5 and the new one at count 6.
        header_.register14WriteCount = VerticalInterruptCount(board_, now_);
        header_.register14Pending = 1;
        return;
      case kFlashCommandRegister:
        if (HasConfigurationFlash(board_.BoardId()) && value == kFlashReadCommand) {
          // The stored command carries the busy bit, so later reads see it until AdvanceFlashRead
          // clears it.
          header_.flashBusyReads = kFlashBusyReadsPerWord;
          value |= kFlashBusyBit;
        }
        board_.StoreRegister(reg, value);
        return;
      case kBitFileSwitchRegister:
        board_.StoreRegister(reg, value);
        // The number written stays in register 10050 and also becomes the loaded bit file.
        LoadBitFile(value);
        return;
      default:
        board_.StoreRegister(reg, value);
        return;
    }
  }

 private:
  // Copies register 14 into 18 once, on the first read after the vertical count has passed the
  // count recorded at the write, and then clears the pending flag.
  void EchoTimingAfterVerticalInterrupt() {
    if (header_.register14Pending == 0) return;
    if (VerticalInterruptCount(board_, now_) <= header_.register14WriteCount) return;
    board_.StoreRegister(kTimingEchoRegister, *board_.LoadRegister(kOutputTimingRegister));
    header_.register14Pending = 0;
  }

  // The flash stays busy for a few reads of register 58; the word appears in 61 as it clears.
  std::uint32_t AdvanceFlashRead(std::uint32_t value) {
    // Holding the flash busy uses up no reads, so the countdown resumes where it stood when the
    // hold ends.
    if (header_.flashHeldBusy != 0) return value | kFlashBusyBit;
    if (header_.flashBusyReads == 0) return value;
    // With kFlashBusyReadsPerWord at 2, the first read counts 2 down to 1. The second counts down
    // to 0, puts the word into register 61 and clears the stored busy bit, but still returns busy.
    // The third read sees busy clear with the data ready.
    if (--header_.flashBusyReads == 0) {
      const std::uint32_t address = *board_.LoadRegister(kFlashAddressRegister);
      const std::span<const std::byte> flash(header_.flash);
      // An address whose 4 bytes would run past the flash image reads as 0xFFFFFFFF.
      const std::uint32_t word =
          address <= flash.size() - 4 ? LoadLE32(flash, address) : 0xFFFFFFFFu;
      board_.StoreRegister(kFlashDataRegister, word);
      board_.StoreRegister(kFlashCommandRegister, value & ~kFlashBusyBit);
    }
    return value;
  }

  // A new configuration comes up with its registers cleared; the board still answers its ID.
  void LoadBitFile(std::uint32_t number) {
    header_.loadedBitfile = number;
    // Clearing the card registers also clears the board ID register, which is stored again below.
    // Pending flash reads, timing echoes and enabled interrupts are dropped along with the old
    // configuration.
    for (std::uint32_t& reg : board_.CardRegisters()) StoreShared(reg, 0);
    board_.StoreRegister(kBoardIdRegister, board_.BoardId());
    header_.flashBusyReads = 0;
    header_.register14Pending = 0;
    header_.interruptsEnabled = 0;
  }

  const SharedBoard& board_;
  BoardHeader& header_;
  const std::int64_t now_ = MonotonicNanoseconds();
};

// Record: register at 24, value at 28 (where a read's answer also goes), mask at 32 and shift at
// 36. A read answers (value & mask) >> shift. A write merges (value << shift) & mask with the
// stored bits outside the mask: stored 0x12F4, mask 0xF0, shift 4 and value 3 give 0x1234.
bool HandleRegister(const SharedBoard& board, std::span<std::byte> request, std::uint32_t flags) {
  const std::uint32_t reg = LoadLE32(request, 24);
  const std::uint32_t value = LoadLE32(request, 28);
  const std::uint32_t mask = LoadLE32(request, 32);
  const std::uint32_t shift = LoadLE32(request, 36);
  // The flags must be exactly get or set; a shift of 32 or more would be undefined for a 32-bit
  // value.
  if ((flags != kFlagsGet && flags != kFlagsSet) || shift >= 32) {
    return Refuse(win::kErrorInvalidParameter);
  }
  const auto lock = board.Acquire();
  if (!lock) return Refuse(win::kErrorTimeout);
  const BoardHeader& header = board.Header();
  // The injected failure is checked before the register number is validated, so it applies to any
  // number.
  if (header.failRegisterActive != 0 && header.failRegister == reg) {
    return Refuse(win::kErrorIoDevice);
  }
  const auto stored = board.LoadRegister(reg);
  // Numbers outside the board's register ranges are refused here, which is what makes the
  // dereferences in RegisterFile hold.
  if (!stored) return Refuse(win::kErrorInvalidParameter);

  RegisterFile registers(board);
  if (flags == kFlagsGet) {
    StoreLE32(request, 28, (registers.Read(reg) & mask) >> shift);
  } else {
    registers.Write(reg, (*stored & ~mask) | ((value << shift) & mask));
  }
  return true;
}

// ---- Memory mapping -----------------------------------------------------------------------------

struct Mapping {
  const SharedBoard* board;
  BoardRegion region;
  std::size_t size;
};

// Shared by every connection in the process and guarded by its own mutex rather than a board lock,
// since its entries span boards.
struct MappingTable {
  std::mutex mutex;
  std::map<std::uint64_t, Mapping> mappings;
};

MappingTable& Mappings() {
  static MappingTable table;
  return table;
}

// The region number is at byte 40 and must be 0 to 2. A get maps the region and answers its
// address at 24, which is also the key for unmapping, and its size at 32, truncated to 32 bits. A
// set unmaps only an address mapped here for the same board and region, using the size recorded at
// mapping time.
bool HandleMemoryMap(const SharedBoard& board, std::span<std::byte> request, std::uint32_t flags) {
  const std::uint8_t regionNumber = std::to_integer<std::uint8_t>(request[40]);
  if (regionNumber > 2) return Refuse(win::kErrorInvalidParameter);
  const auto region = static_cast<BoardRegion>(regionNumber);
  MappingTable& table = Mappings();
  if (flags == kFlagsGet) {
    std::size_t size = 0;
    void* address = board.MapRegion(region, size);
    if (!address) return Refuse(win::kErrorNotEnoughMemory);
    const auto key = reinterpret_cast<std::uint64_t>(address);
    {
      std::lock_guard lock(table.mutex);
      table.mappings[key] = Mapping{&board, region, size};
    }
    StoreLE64(request, 24, key);
    StoreLE32(request, 32, static_cast<std::uint32_t>(size));
    return true;
  }
  if (flags == kFlagsSet) {
    const std::uint64_t key = LoadLE64(request, 24);
    std::lock_guard lock(table.mutex);
    const auto it = table.mappings.find(key);
    if (it == table.mappings.end() || it->second.board != &board || it->second.region != region) {
      return Refuse(win::kErrorInvalidParameter);
    }
    munmap(reinterpret_cast<void*>(key), it->second.size);
    table.mappings.erase(it);
    return true;
  }
  return Refuse(win::kErrorInvalidParameter);
}

// ---- Interrupts ---------------------------------------------------------------------------------

bool HandleInterruptControl(const SharedBoard& board, std::span<std::byte> request,
                            std::uint32_t flags) {
  // The kind is at byte 28. A get sets its bit in the enabled mask and a set clears it; kind 0 is
  // bit 0.
  const std::uint32_t kind = LoadLE32(request, 28);
  if (kind >= kInterruptKindCount || (flags != kFlagsGet && flags != kFlagsSet)) {
    return Refuse(win::kErrorInvalidParameter);
  }
  const auto lock = board.Acquire();
  if (!lock) return Refuse(win::kErrorTimeout);
  std::uint32_t& enabled = board.Header().interruptsEnabled;
  enabled = flags == kFlagsGet ? (enabled | (1u << kind)) : (enabled & ~(1u << kind));
  return true;
}

// The handle field is at 24 and the kind at 32. For the count query, the counted kind is at 36,
// which is also where the count is answered.
bool HandleSubscription(const DeviceConnection& connection, std::span<std::byte> request,
                        std::uint32_t id, std::uint32_t flags) {
  const SharedBoard& board = *connection.Board();
  std::uint32_t driverVersion = 0;
  {
    const auto lock = board.Acquire();
    if (!lock) return Refuse(win::kErrorTimeout);
    driverVersion = *board.LoadRegister(kDriverVersionRegister);
  }
  // A driver knows only its own form of the request.
  const bool takesHandles = (driverVersion & kDriverTakesHandlesBit) != 0;
  // Bit 0x2000 of the driver version register decides the form. With it, only request 11 (an event
  // handle) is accepted; without it, only request 4 (the address of a handle variable).
  if (id != (takesHandles ? kSubscriptionByHandleRequest : kSubscriptionByVariableRequest)) {
    return Refuse(win::kErrorNotFound);
  }
  const std::uint64_t handleField = LoadLE64(request, 24);
  const std::uint32_t kind = LoadLE32(request, 32);

  // The count query is matched before the kind range check. Only the vertical kind is counted; any
  // other valid kind answers 0. The count is cut to 32 bits.
  if (flags == kFlagsGet && kind == kInterruptCountSelector) {
    const std::uint32_t countedKind = LoadLE32(request, 36);
    if (countedKind >= kInterruptKindCount) return Refuse(win::kErrorInvalidParameter);
    std::uint32_t count = 0;
    if (countedKind == kVerticalInterruptKind) {
      const auto lock = board.Acquire();
      if (!lock) return Refuse(win::kErrorTimeout);
      count = static_cast<std::uint32_t>(VerticalInterruptCount(board, MonotonicNanoseconds()));
    }
    StoreLE32(request, 36, count);
    return true;
  }
  if (kind >= kInterruptKindCount || (flags != kFlagsGet && flags != kFlagsSet)) {
    return Refuse(win::kErrorInvalidParameter);
  }
  InterruptSubscription subscription;
  subscription.board = connection.Board();
  subscription.connection = connection.Id();
  subscription.kind = kind;
  if (takesHandles) {
    subscription.handle = handleField;
  } else {
    subscription.handleAddress = handleField;
  }
  if (flags == kFlagsSet) {
    // An unsubscribe that matches no subscription is refused with kErrorInvalidParameter.
    return Unsubscribe(subscription) || Refuse(win::kErrorInvalidParameter);
  }
  if (takesHandles && !win::IsEventHandle(subscription.handle)) {
    return Refuse(win::kErrorInvalidHandle);
  }
  // The variable form needs a non-null address aligned for a handle.
  if (!takesHandles &&
      (subscription.handleAddress == 0 || subscription.handleAddress % alignof(win::Handle) != 0)) {
    return Refuse(win::kErrorInvalidParameter);
  }
  Subscribe(subscription);
  return true;
}

// ---- DMA and buffer locking ---------------------------------------------------------------------

bool HandleBufferLock(const DeviceConnection& connection, std::uint64_t address,
                      std::uint32_t byteCount, std::uint32_t flags) {
  // Engine 0 locks or unlocks a host buffer instead of transferring data; the board lock guards
  // the slot table.
  const SharedBoard& board = *connection.Board();
  const auto lock = board.Acquire();
  if (!lock) return Refuse(win::kErrorTimeout);
  const std::int32_t pid = getpid();
  auto& slots = board.Header().lockedBuffers;
  if (flags == kFlagsGet) {
    // Slots of dead processes are freed during the search, and the first free slot is taken. The
    // same address can take more than one slot.
    if (address == 0 || byteCount == 0) return Refuse(win::kErrorInvalidParameter);
    for (LockedBufferSlot& slot : slots) {
      if (slot.pid != 0 && !ProcessIsAlive(slot.pid)) slot = LockedBufferSlot{};
      if (slot.pid == 0) {
        slot = LockedBufferSlot{pid, byteCount, connection.Id(), address};
        return true;
      }
    }
    return Refuse(win::kErrorNotEnoughMemory);
  }
  if (flags == kFlagsSet) {
    // Unlocks the first slot of this process that has the address, whichever connection locked it.
    for (LockedBufferSlot& slot : slots) {
      if (slot.pid == pid && slot.address == address) {
        slot = LockedBufferSlot{};
        return true;
      }
    }
    return Refuse(win::kErrorInvalidParameter);
  }
  return Refuse(win::kErrorInvalidParameter);
}

// Frame size at the board's current geometry and channel-1 frame-buffer format.
std::uint32_t CurrentFrameBytes(const SharedBoard& board) {
  // Geometry is bits 3-6 of register 0. On boards with extended geometries, bit 3 of register 267
  // turns geometry 0 into 16 and geometry 10 into 17. The format takes bit 6 of register 1 as its
  // bit 4 and bits 1-4 as its bits 0-3, so register 1 at 0x46 gives format 0x13.
  const std::uint32_t control = *board.LoadRegister(kGlobalControlRegister);
  const std::uint32_t channel1 = *board.LoadRegister(kChannel1ControlRegister);
  std::uint32_t geometry = (control >> 3) & 0xF;
  if (HasExtendedGeometries(board.BoardId()) &&
      (*board.LoadRegister(kExtendedGeometryRegister) & 0x8) != 0) {
    if (geometry == 0)
      geometry = 16;
    else if (geometry == 10)
      geometry = 17;
  }
  const std::uint32_t format = (((channel1 >> 6) & 1) << 4) | ((channel1 >> 1) & 0xF);
  return FrameBytesAt(board.BoardId(), geometry, format);
}

bool HandleDma(const DeviceConnection& connection, std::span<std::byte> request,
               std::uint32_t flags) {
  // Record: engine at 24, host address at 32, frame at 40, byte count at 44 and byte offset at 48.
  const std::uint32_t engine = LoadLE32(request, 24);
  const std::uint64_t hostAddress = LoadLE64(request, 32);
  const std::uint32_t frame = LoadLE32(request, 40);
  const std::uint32_t byteCount = LoadLE32(request, 44);
  const std::uint32_t byteOffset = LoadLE32(request, 48);
  if (engine == 0) return HandleBufferLock(connection, hostAddress, byteCount, flags);
  if (flags != kFlagsGet && flags != kFlagsSet) return Refuse(win::kErrorInvalidParameter);

  const SharedBoard& board = *connection.Board();
  std::uint64_t frameBytes = 0;
  std::uint64_t cardOffset = 0;
  std::uint32_t delay = 0;
  {
    const auto lock = board.Acquire();
    if (!lock) return Refuse(win::kErrorTimeout);
    if (board.Header().failDma != 0) return Refuse(win::kErrorIoDevice);
    frameBytes = CurrentFrameBytes(board);
    // The offset is the frame's start plus the byte offset: frame 3 at 0x800000 bytes per frame
    // with offset 0x100 gives 0x1800100. It is computed in 64 bits so that large frame numbers
    // cannot wrap.
    cardOffset = std::uint64_t{frame} * frameBytes + byteOffset;
    delay = LoadShared(board.Header().dmaDelayMicroseconds);
    // A transfer count of 0 leaves the delay without an end. Otherwise each transfer uses up one,
    // and the last one clears the delay.
    if (const std::uint32_t left = LoadShared(board.Header().dmaDelayTransfersLeft); left != 0) {
      StoreShared(board.Header().dmaDelayTransfersLeft, left - 1);
      if (left == 1) StoreShared(board.Header().dmaDelayMicroseconds, 0u);
    }
  }
  // A slow transfer keeps only its caller waiting, not every other user of the board.
  if (delay != 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
  const std::span<std::byte> memory = board.FrameMemory();
  // Checks the offset first and then the count against what remains after it, so the sum is never
  // formed and cannot overflow.
  if (cardOffset > memory.size() || byteCount > memory.size() - cardOffset) {
    return Refuse(win::kErrorInvalidParameter);
  }
  // An empty transfer succeeds without needing a host address.
  if (byteCount == 0) return true;
  if (hostAddress == 0) return Refuse(win::kErrorInvalidParameter);
  auto* host = reinterpret_cast<std::byte*>(hostAddress);
  std::byte* card = memory.data() + cardOffset;
  if (flags == kFlagsGet) {
    std::memcpy(host, card, byteCount);
  } else {
    std::memcpy(card, host, byteCount);
    // A writer puts its frames into two frames of the board in turn (the one not on output), so
    // its next transfer goes to the same place in the other frame of the pair. Having those pages
    // in this process's mapping now keeps the first transfer there as quick as every later one;
    // the memory of frames nobody writes stays unmapped.
    const std::uint64_t partnerOffset = std::uint64_t{frame ^ 1u} * frameBytes + byteOffset;
    // Frame 2 pairs with frame 3, and 3 with 2.
    board.PrepareFrameWrite(partnerOffset, byteCount);
  }
  return true;
}

// ---- Bit-file information
// -------------------------------------------------------------------------

bool HandleBitFileInformation(const SharedBoard& board, std::span<std::byte> request,
                              std::uint32_t flags) {
  // Only a get is answered. The record is zeroed first, so every field not written, and the end of
  // each text, reads as 0.
  if (flags != kFlagsGet) return Refuse(win::kErrorInvalidParameter);
  std::uint32_t loaded = 0;
  {
    const auto lock = board.Acquire();
    if (!lock) return Refuse(win::kErrorTimeout);
    loaded = board.Header().loadedBitfile;
  }
  const BitFileDescription bitFile = DescribeBitFile(board.BoardId());
  const std::span<std::byte> info = request.subspan(kBitFileInfoOffset, 1024);
  std::fill(info.begin(), info.end(), std::byte{0});
  StoreLE32(info, 4, 1);     // record version
  StoreLE32(info, 8, 1024);  // record size
  StoreLE32(info, 12, bitFile.bitstreamLength);
  CopyText(info.subspan(16, 16), bitFile.date);
  CopyText(info.subspan(32, 16), bitFile.time);
  CopyText(info.subspan(48, 16), bitFile.designName);
  StoreLE32(info, 64, loaded);
  CopyText(info.subspan(68, 16), bitFile.partName);
  return true;
}

}  // namespace

// The checks run in this order: a complete header, a property set equal to the board type's
// interface class, a known request id, and a buffer as large as its record. Only then is the
// request dispatched.
bool HandleRequest(const DeviceConnection& connection, std::span<std::byte> buffer) {
  if (buffer.size() < kHeaderBytes) return Refuse(win::kErrorInsufficientBuffer);
  const auto propertySet = InterfaceClassOfType(connection.BoardType());
  if (!propertySet || LoadGuid(buffer) != *propertySet) return Refuse(win::kErrorSetNotFound);
  const std::uint32_t id = LoadLE32(buffer, 16);
  const std::uint32_t flags = LoadLE32(buffer, 20);
  const auto shape = std::find_if(std::begin(kRequestShapes), std::end(kRequestShapes),
                                  [&](const RequestShape& s) { return s.id == id; });
  if (shape == std::end(kRequestShapes)) return Refuse(win::kErrorNotFound);
  if (buffer.size() < shape->recordBytes) return Refuse(win::kErrorInsufficientBuffer);

  const SharedBoard& board = *connection.Board();
  switch (id) {
    case kRegisterRequest:
      return HandleRegister(board, buffer, flags);
    case kMemoryMapRequest:
      return HandleMemoryMap(board, buffer, flags);
    case kInterruptControlRequest:
      return HandleInterruptControl(board, buffer, flags);
    case kSubscriptionByVariableRequest:
    case kSubscriptionByHandleRequest:
      return HandleSubscription(connection, buffer, id, flags);
    case kDmaRequest:
      return HandleDma(connection, buffer, flags);
    case kBitFileInformationRequest:
      return HandleBitFileInformation(board, buffer, flags);
    default:
      // Autocirculate: accepted; queries answer an empty record.
      if (shape->answersZeros) {
        // Queries get their record after the header zeroed; other accepted autocirculate requests
        // leave the buffer as it was sent.
        std::fill(buffer.begin() + kHeaderBytes, buffer.end(), std::byte{0});
      }
      return true;
  }
}

}  // namespace orvik::sim
