// The simulated boards as the device layer sees them: device nodes to enumerate, and device handles
// whose control requests the substitute driver answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared_board.h"
#include "win/win_types.h"

namespace orvik::sim {

// One board's device node and the parent node (the bridge it sits behind).
struct DeviceDescription {
  int boardType = 0;
  std::uint32_t boardNumber = 0;
  std::string devicePath;
  std::string deviceId;
  std::optional<std::string> location;  // absent: the node has no location property
  std::uint32_t uiNumber = 0;
  std::string parentDeviceId;
  std::optional<std::string> parentLocation;
};

// The boards of the current rig that expose the interface class, in board-number order.
std::vector<DeviceDescription> DescribeDevices(const win::Guid& interfaceClass);

// An open device handle on a simulated board. Closing it (destruction) gives back its share of the
// board and drops its event subscriptions and locked buffers.
class DeviceConnection {
 public:
  struct Token {};
  DeviceConnection(Token, std::shared_ptr<SharedBoard> board, std::uint64_t id, int boardType);
  DeviceConnection(const DeviceConnection&) = delete;
  DeviceConnection& operator=(const DeviceConnection&) = delete;
  ~DeviceConnection();

  const std::shared_ptr<SharedBoard>& Board() const { return board_; }
  std::uint64_t Id() const { return id_; }
  int BoardType() const { return boardType_; }

 private:
  std::shared_ptr<SharedBoard> board_;
  std::uint64_t id_;
  int boardType_;
};

// CreateFileA on a device path. nullptr with the last error set: kErrorFileNotFound for a path that
// names no board of the rig, kErrorSharingViolation when the share modes clash, kErrorGenFailure
// when opens are made to fail.
std::shared_ptr<DeviceConnection> OpenDevice(std::string_view devicePath, bool shareReadWrite);

// DeviceIoControl: the substitute driver reads the request from the buffer and answers in it.
bool SendDeviceRequest(const DeviceConnection& connection, std::uint32_t controlCode,
                       std::span<std::byte> buffer, std::uint32_t* bytesReturned);

// True while the process is alive (a dead holder's open handles and locked buffers do not count).
bool ProcessIsAlive(std::int32_t pid);

}  // namespace orvik::sim
