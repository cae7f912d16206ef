// Device-interface enumeration, device nodes and device handles over the simulated boards.
#include "devices/devices.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/rig.h"
#include "sim/sim_devices.h"

namespace orvik::win {

namespace {

// One node as the configuration manager sees it. An absent location or uiNumber makes the matching
// property query fail with kErrorNotSupported, and parent 0 means the node has no parent.
struct DeviceNode {
  std::string deviceId;
  std::optional<std::string> location;
  std::optional<std::uint32_t> uiNumber;
  DeviceInstance parent = 0;
};

struct InterfaceEntry {
  std::string devicePath;
  DeviceInstance device;
};

// What a DeviceInfoSet's id stands for. PresentInterfaces fills interfaces and leaves openedDevice
// 0, while ForDeviceId sets openedDevice and leaves interfaces empty, so each kind of set fails
// the other kind's queries with kErrorNoMoreItems.
struct DeviceSet {
  std::vector<InterfaceEntry> interfaces;
  DeviceInstance openedDevice = 0;
};

// The configuration manager's view: device nodes live for the process (as on Windows, where a
// device instance handle stays meaningful while the device is present); enumeration refreshes
// their properties from the rig.
class DeviceRegistry {
 public:
  // A known device ID keeps its instance and only has its properties and parent refreshed. A new
  // ID is appended and its instance is its 1-based position, so 0 stays free to mean "no node".
  // Registering "A", then "B", then "A" again returns 1, 2, 1.
  DeviceInstance Register(const std::string& deviceId, std::optional<std::string> location,
                          std::optional<std::uint32_t> uiNumber, DeviceInstance parent) {
    std::lock_guard lock(mutex_);
    DeviceInstance instance = 0;
    if (const auto it = byId_.find(deviceId); it != byId_.end()) {
      instance = it->second;
    } else {
      // These empty properties are placeholders. The lines below overwrite them for new and
      // existing nodes alike.
      nodes_.push_back(DeviceNode{deviceId, std::nullopt, std::nullopt, 0});
      instance = static_cast<DeviceInstance>(nodes_.size());
      byId_.emplace(deviceId, instance);
    }
    // Nodes are never removed, so instance - 1 is always a valid index here.
    DeviceNode& node = nodes_[instance - 1];
    node.location = std::move(location);
    node.uiNumber = uiNumber;
    node.parent = parent;
    return instance;
  }

  // Returns a copy taken under the lock, so a later Register of the same ID does not change what
  // the caller holds. Instance 0 and any number past the last node give nullopt.
  std::optional<DeviceNode> Find(DeviceInstance instance) {
    std::lock_guard lock(mutex_);
    if (instance == 0 || instance > nodes_.size()) return std::nullopt;
    return nodes_[instance - 1];
  }

  DeviceInstance FindById(std::string_view deviceId) {
    std::lock_guard lock(mutex_);
    const auto it = byId_.find(std::string(deviceId));
    return it == byId_.end() ? 0 : it->second;
  }

 private:
  std::mutex mutex_;
  std::vector<DeviceNode> nodes_;
  std::map<std::string, DeviceInstance> byId_;
};

// Built on first use and kept for the process, so instances stay meaningful across enumerations.
DeviceRegistry& Registry() {
  static DeviceRegistry registry;
  return registry;
}

// Process-wide tables of open sets and handles, keyed by never-reused ids.
template <typename Object>
class HandleTable {
 public:
  // Ids start at 1 and only grow, so 0 never names an object and the wrappers use it as "invalid".
  // A removed id is not handed out again.
  std::uint64_t Add(std::shared_ptr<Object> object) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    objects_.emplace(id, std::move(object));
    return id;
  }
  // The caller gets a shared_ptr, so the object stays alive while in use even if another thread
  // removes it.
  std::shared_ptr<Object> Find(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : it->second;
  }
  // An unknown id is ignored, so releasing twice does no harm.
  void Remove(std::uint64_t id) {
    std::shared_ptr<Object> removed;
    {
      std::lock_guard lock(mutex_);
      const auto it = objects_.find(id);
      if (it == objects_.end()) return;
      removed = std::move(it->second);
      objects_.erase(it);
    }
    // `removed` is released here, outside the table lock (a device close talks to the board).
  }

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Object>> objects_;
  std::uint64_t nextId_ = 1;
};

HandleTable<DeviceSet>& Sets() {
  static HandleTable<DeviceSet> sets;
  return sets;
}

HandleTable<sim::DeviceConnection>& Handles() {
  static HandleTable<sim::DeviceConnection> handles;
  return handles;
}

// Id 0 is not looked up, and both 0 and an unknown id fail with kErrorInvalidHandle.
std::shared_ptr<DeviceSet> FindSet(std::uint64_t id) {
  auto set = id == 0 ? nullptr : Sets().Find(id);
  if (!set) SetLastError(kErrorInvalidHandle);
  return set;
}

std::optional<DeviceNode> FindNode(DeviceInstance device) {
  auto node = Registry().Find(device);
  if (!node) SetLastError(kErrorInvalidParameter);
  return node;
}

// Copies `text` with its NUL into `buffer`, or reports the size it needs.
bool CopyTextOut(const std::string& text, std::span<char> buffer, std::uint32_t& requiredSize) {
  // The needed size is set before the check so that a failing call still reports it. For "abc" a
  // 1-byte buffer fails with 4, and a second call with 4 bytes succeeds.
  requiredSize = static_cast<std::uint32_t>(text.size() + 1);
  if (buffer.size() < text.size() + 1) {
    SetLastError(kErrorInsufficientBuffer);
    return false;
  }
  std::memcpy(buffer.data(), text.data(), text.size());
  buffer[text.size()] = '\0';
  return true;
}

}  // namespace

DeviceInfoSet DeviceInfoSet::PresentInterfaces(const Guid& interfaceClass) {
  auto set = std::make_shared<DeviceSet>();
  // The parent is registered first so the child can point at its instance. The parent gets no UI
  // number and parent 0. Devices already known keep their instance and take fresh properties from
  // this enumeration.
  for (sim::DeviceDescription& device : sim::DescribeDevices(interfaceClass)) {
    const DeviceInstance parent = Registry().Register(
        device.parentDeviceId, std::move(device.parentLocation), std::nullopt, 0);
    const DeviceInstance instance =
        Registry().Register(device.deviceId, std::move(device.location), device.uiNumber, parent);
    set->interfaces.push_back(InterfaceEntry{std::move(device.devicePath), instance});
  }
  return DeviceInfoSet(Sets().Add(std::move(set)));
}

// Only finds nodes that an earlier enumeration registered; otherwise the result is invalid and the
// last error is kErrorFileNotFound.
DeviceInfoSet DeviceInfoSet::ForDeviceId(std::string_view deviceId) {
  const DeviceInstance instance = Registry().FindById(deviceId);
  if (instance == 0) {
    SetLastError(kErrorFileNotFound);
    return DeviceInfoSet();
  }
  auto set = std::make_shared<DeviceSet>();
  set->openedDevice = instance;
  return DeviceInfoSet(Sets().Add(std::move(set)));
}

// The moved-from object is left with id 0, so its destructor releases nothing.
DeviceInfoSet::DeviceInfoSet(DeviceInfoSet&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

// The self-move guard matters because Release would drop the set and then take back an id already
// cleared to 0.
DeviceInfoSet& DeviceInfoSet::operator=(DeviceInfoSet&& other) noexcept {
  if (this != &other) {
    Release();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

DeviceInfoSet::~DeviceInfoSet() { Release(); }

bool DeviceInfoSet::Valid() const noexcept { return id_ != 0; }

// The id is cleared before Remove, so a later Release or the destructor does nothing.
void DeviceInfoSet::Release() noexcept {
  if (id_ != 0) Sets().Remove(std::exchange(id_, 0));
}

// Indexes 0 to size - 1 succeed. The first index past the end fails with kErrorNoMoreItems, which
// ends a caller's enumeration loop.
bool DeviceInfoSet::HasInterface(std::uint32_t index) const {
  const auto set = FindSet(id_);
  if (!set) return false;
  if (index >= set->interfaces.size()) {
    SetLastError(kErrorNoMoreItems);
    return false;
  }
  return true;
}

bool DeviceInfoSet::GetInterfaceDetail(std::uint32_t index, std::span<char> pathBuffer,
                                       std::uint32_t& requiredSize, DeviceInstance& device) const {
  const auto set = FindSet(id_);
  if (!set) return false;
  if (index >= set->interfaces.size()) {
    SetLastError(kErrorNoMoreItems);
    return false;
  }
  const InterfaceEntry& entry = set->interfaces[index];
  // device is written only after the path fits, so a short buffer leaves it unchanged.
  if (!CopyTextOut(entry.devicePath, pathBuffer, requiredSize)) return false;
  device = entry.device;
  return true;
}

bool DeviceInfoSet::GetOpenedDevice(DeviceInstance& device) const {
  const auto set = FindSet(id_);
  if (!set) return false;
  if (set->openedDevice == 0) {
    SetLastError(kErrorNoMoreItems);
    return false;
  }
  device = set->openedDevice;
  return true;
}

bool GetLocationInformation(DeviceInstance device, std::span<char> buffer,
                            std::uint32_t& requiredSize) {
  const auto node = FindNode(device);
  if (!node) return false;
  // An unknown device fails in FindNode with kErrorInvalidParameter; a known node without a
  // location fails with kErrorNotSupported.
  if (!node->location) {
    SetLastError(kErrorNotSupported);
    return false;
  }
  return CopyTextOut(*node->location, buffer, requiredSize);
}

bool GetUINumber(DeviceInstance device, std::uint32_t& uiNumber) {
  const auto node = FindNode(device);
  if (!node) return false;
  if (!node->uiNumber) {
    SetLastError(kErrorNotSupported);
    return false;
  }
  uiNumber = *node->uiNumber;
  return true;
}

bool GetParentDevice(DeviceInstance child, DeviceInstance& parent) {
  const auto node = FindNode(child);
  if (!node) return false;
  // Parents are registered with parent 0, so asking for a parent's parent fails here.
  if (node->parent == 0) {
    SetLastError(kErrorNotSupported);
    return false;
  }
  parent = node->parent;
  return true;
}

bool GetDeviceIdSize(DeviceInstance device, std::uint32_t& length) {
  const auto node = FindNode(device);
  if (!node) return false;
  // The length excludes the NUL, so GetDeviceId needs a buffer one byte longer.
  length = static_cast<std::uint32_t>(node->deviceId.size());
  return true;
}

bool GetDeviceId(DeviceInstance device, std::span<char> buffer) {
  const auto node = FindNode(device);
  if (!node) return false;
  // The needed size is dropped, so a short buffer fails with kErrorInsufficientBuffer and reports
  // no size.
  std::uint32_t requiredSize = 0;
  return CopyTextOut(node->deviceId, buffer, requiredSize);
}

DeviceHandle DeviceHandle::Open(std::string_view devicePath, bool shareReadWrite) {
  // A refused open returns an invalid handle and stores nothing in the table.
  auto connection = sim::OpenDevice(devicePath, shareReadWrite);
  if (!connection) return DeviceHandle();
  return DeviceHandle(Handles().Add(std::move(connection)));
}

DeviceHandle::DeviceHandle(DeviceHandle&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

// The same self-move guard and id hand-over as DeviceInfoSet.
DeviceHandle& DeviceHandle::operator=(DeviceHandle&& other) noexcept {
  if (this != &other) {
    Close();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

DeviceHandle::~DeviceHandle() { Close(); }

bool DeviceHandle::Valid() const noexcept { return id_ != 0; }

// Removing the table entry ends the connection only once no IoControl still holds its shared_ptr.
void DeviceHandle::Close() noexcept {
  if (id_ != 0) Handles().Remove(std::exchange(id_, 0));
}

bool DeviceHandle::IoControl(std::uint32_t code, std::span<std::byte> buffer,
                             std::uint32_t* bytesReturned) const {
  // Zeroed first, so the invalid-handle failure below reports no bytes.
  if (bytesReturned) *bytesReturned = 0;
  // The shared_ptr keeps the connection alive through the request even if another thread closes
  // this handle meanwhile.
  const auto connection = id_ == 0 ? nullptr : Handles().Find(id_);
  if (!connection) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return sim::SendDeviceRequest(*connection, code, buffer, bytesReturned);
}

std::optional<std::string> DeviceSetupProblem() { return sim::CurrentRigProblem(); }

}  // namespace orvik::win
