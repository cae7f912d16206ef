// Device nodes and device handles of the simulated boards.
#include "sim_devices.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "board_catalogue.h"
#include "request_log.h"
#include "substitute_driver.h"
#include "vertical_clock.h"

namespace orvik::sim {

namespace {

// Device paths take the Windows device-namespace form, e.g. \\.\orvik-sim\<escaped id>\4\0 for
// board 0 of type 4.
constexpr std::string_view kDevicePathPrefix = "\\\\.\\orvik-sim\\";

// ParseDevicePath ends the id part at the first backslash, so the id goes through EscapedSimId
// here and Unescape reverses it.
std::string DevicePath(const std::string& simId, int type, std::uint32_t number) {
  return std::string(kDevicePathPrefix) + EscapedSimId(simId) + "\\" + std::to_string(type) + "\\" +
         std::to_string(number);
}

// Decodes %XX hex escapes: "a%5Cb" becomes "a\b". A '%' without two hex digits after it, as in a
// trailing "%4" or "%zz", is copied as it is.
std::string Unescape(std::string_view escaped) {
  std::string text;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    unsigned value = 0;
    if (escaped[i] == '%' && i + 2 < escaped.size() &&
        std::from_chars(escaped.data() + i + 1, escaped.data() + i + 3, value, 16).ptr ==
            escaped.data() + i + 3) {
      text += static_cast<char>(value);
      i += 2;
    } else {
      text += escaped[i];
    }
  }
  return text;
}

struct ParsedPath {
  std::string simId;
  int type = 0;
  std::uint32_t number = 0;
};

// The text after the prefix splits at its first two backslashes into id, type and number. Any
// further backslash lands in the number text and makes its parse fail.
std::optional<ParsedPath> ParseDevicePath(std::string_view path) {
  if (!path.starts_with(kDevicePathPrefix)) return std::nullopt;
  path.remove_prefix(kDevicePathPrefix.size());
  const auto firstSeparator = path.find('\\');
  if (firstSeparator == std::string_view::npos) return std::nullopt;
  const auto secondSeparator = path.find('\\', firstSeparator + 1);
  if (secondSeparator == std::string_view::npos) return std::nullopt;
  ParsedPath parsed;
  parsed.simId = Unescape(path.substr(0, firstSeparator));
  const std::string_view typeText =
      path.substr(firstSeparator + 1, secondSeparator - firstSeparator - 1);
  const std::string_view numberText = path.substr(secondSeparator + 1);
  const auto typeEnd = typeText.data() + typeText.size();
  const auto numberEnd = numberText.data() + numberText.size();
  // from_chars on an empty text still returns the text's end, so emptiness has to be checked on
  // its own. Trailing non-digits make ptr stop short, which rejects the path.
  if (std::from_chars(typeText.data(), typeEnd, parsed.type).ptr != typeEnd || typeText.empty() ||
      std::from_chars(numberText.data(), numberEnd, parsed.number).ptr != numberEnd ||
      numberText.empty()) {
    return std::nullopt;
  }
  return parsed;
}

// Position 0 gives "PCI bus 3, device 0, function 0", one bus below its bridge's "PCI bus 2, ...".
std::string DefaultDeviceLocation(std::uint32_t position) {
  return "PCI bus " + std::to_string(position + 3) + ", device 0, function 0";
}

std::string DefaultBridgeLocation(std::uint32_t position) {
  return "PCI bus " + std::to_string(position + 2) + ", device 0, function 0";
}

// An empty LOCATION in the rig means the node has no location property.
std::optional<std::string> LocationProperty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Starts at 1 and is unique only within this process; the slots pair it with the pid.
std::uint64_t NextConnectionId() {
  static std::atomic<std::uint64_t> next{1};
  return next++;
}

}  // namespace

// kill with signal 0 only probes the process; EPERM means the process exists but belongs to
// another user. Pid 0 and negative pids would address process groups, so they count as dead, which
// also lets empty slots count as free.
bool ProcessIsAlive(std::int32_t pid) {
  if (pid <= 0) return false;
  return kill(pid, 0) == 0 || errno == EPERM;
}

// An interface class that maps to no board type (0) gives an empty list.
std::vector<DeviceDescription> DescribeDevices(const win::Guid& interfaceClass) {
  const int type = BoardTypeOfInterfaceClass(interfaceClass);
  std::vector<DeviceDescription> devices;
  if (type == 0) return devices;
  const std::string simId = CurrentSimId();
  const std::string escapedId = EscapedSimId(simId);
  for (const RigBoard& board : CurrentRig()) {
    if (board.type != type) continue;
    DeviceDescription device;
    device.boardType = type;
    device.boardNumber = board.number;
    device.devicePath = DevicePath(simId, type, board.number);
    const std::string instance = escapedId + "&" + std::to_string(board.number);
    device.deviceId = "ORVIKSIM\\BOARD" + std::to_string(type) + "\\" + instance;
    device.parentDeviceId = "ORVIKSIM\\BRIDGE" + std::to_string(type) + "\\" + instance;
    // uiNumber is one-based, while the rig position is zero-based.
    device.uiNumber = board.position + 1;
    device.location = DefaultDeviceLocation(board.position);
    device.parentLocation = DefaultBridgeLocation(board.position);
    // Boards of type 4 are found by the location of the bridge they sit behind (a chassis slot),
    // the others by their own location.
    if (board.location) {
      if (type == 4)
        device.parentLocation = LocationProperty(*board.location);
      else
        device.location = LocationProperty(*board.location);
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

DeviceConnection::DeviceConnection(Token, std::shared_ptr<SharedBoard> board, std::uint64_t id,
                                   int boardType)
    : board_(std::move(board)), id_(id), boardType_(boardType) {}

// Subscriptions are dropped before the slots are cleared. Slots are matched by pid and connection
// id together, because another process can use the same connection ids.
DeviceConnection::~DeviceConnection() {
  UnsubscribeConnection(id_);
  const auto lock = board_->Acquire();
  // Without the lock (a wedged board) the slots stay until this process is gone, when they no
  // longer count.
  if (!lock) return;
  BoardHeader& header = board_->Header();
  const std::int32_t pid = getpid();
  for (OpenSlot& slot : header.opens) {
    if (slot.pid == pid && slot.connection == id_) slot = OpenSlot{};
  }
  for (LockedBufferSlot& slot : header.lockedBuffers) {
    if (slot.pid == pid && slot.connection == id_) slot = LockedBufferSlot{};
  }
}

// The checks run in this order: the path must name a board of the current rig, rig-wide failure,
// the board's shared state, and then, under the board lock, the armed single failure, the share
// modes and a free slot.
std::shared_ptr<DeviceConnection> OpenDevice(std::string_view devicePath, bool shareReadWrite) {
  const auto path = ParseDevicePath(devicePath);
  const auto rigBoard = path ? FindRigBoard(path->type, path->number) : std::nullopt;
  if (!path || !rigBoard || path->simId != CurrentSimId()) {
    win::SetLastError(win::kErrorFileNotFound);
    return nullptr;
  }
  if (const auto rig = SharedRig::Open(path->simId);
      !rig || LoadShared(rig->Header().failOpens) != 0) {
    win::SetLastError(win::kErrorGenFailure);
    return nullptr;
  }
  auto board = SharedBoard::Open(path->simId, *rigBoard);
  if (!board) return nullptr;

  const std::uint64_t id = NextConnectionId();
  {
    const auto lock = board->Acquire();
    if (!lock) {
      win::SetLastError(win::kErrorTimeout);
      return nullptr;
    }
    BoardHeader& header = board->Header();
    // The armed failure counts every open that reaches this point, including opens that are then
    // refused for sharing or for a full table.
    if (header.openFailureArmed != 0) {
      if (header.opensBeforeFailure == 0) {
        header.openFailureArmed = 0;
        win::SetLastError(win::kErrorGenFailure);
        return nullptr;
      }
      --header.opensBeforeFailure;
    }
    OpenSlot* freeSlot = nullptr;
    bool anyOpen = false;
    bool exclusivelyOpen = false;
    for (OpenSlot& slot : header.opens) {
      // Slots of dead processes are freed along the way, so a killed holder blocks neither sharing
      // nor space.
      if (slot.pid != 0 && !ProcessIsAlive(slot.pid)) slot = OpenSlot{};
      if (slot.pid == 0) {
        if (!freeSlot) freeSlot = &slot;
        continue;
      }
      anyOpen = true;
      exclusivelyOpen = exclusivelyOpen || slot.exclusive != 0;
    }
    // An open without sharing is exclusive. It is refused when anything is already open, and while
    // it is held every later open is refused.
    if (exclusivelyOpen || (!shareReadWrite && anyOpen)) {
      win::SetLastError(win::kErrorSharingViolation);
      return nullptr;
    }
    if (!freeSlot) {
      win::SetLastError(win::kErrorNotEnoughMemory);
      return nullptr;
    }
    *freeSlot = OpenSlot{getpid(), shareReadWrite ? 0u : 1u, id};
  }
  return std::make_shared<DeviceConnection>(DeviceConnection::Token{}, std::move(board), id,
                                            rigBoard->type);
}

// The request is logged before any check, so refused requests also appear in RequestLog.
// bytesReturned is 0 on every failure and the whole buffer's size on success.
bool SendDeviceRequest(const DeviceConnection& connection, std::uint32_t controlCode,
                       std::span<std::byte> buffer, std::uint32_t* bytesReturned) {
  if (bytesReturned) *bytesReturned = 0;
  LogRequest(buffer);
  if (controlCode != kKsPropertyControlCode) {
    win::SetLastError(win::kErrorNotSupported);
    return false;
  }
  if (!HandleRequest(connection, buffer)) return false;
  if (bytesReturned) *bytesReturned = static_cast<std::uint32_t>(buffer.size());
  return true;
}

}  // namespace orvik::sim
