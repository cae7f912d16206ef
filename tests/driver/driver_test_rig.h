// Shared pieces of the driver tests: a driver object whose state the tests may read, the requests
// the simulated driver received, and captured error message boxes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/vexo_win_driver_interface.h"
#include "sim/sim_control.h"
#include "win/win_types.h"

// The driver with its state opened up for inspection.
class TestDriver : public CVexoWinDriverInterface {
 public:
  using CVexoWinDriverInterface::auxRegionBase;
  using CVexoWinDriverInterface::boardID;
  using CVexoWinDriverInterface::channel1FrameBase;
  using CVexoWinDriverInterface::channel2FrameBase;
  using CVexoWinDriverInterface::device;
  using CVexoWinDriverInterface::deviceInfoSet;
  using CVexoWinDriverInterface::frameBufferBase;
  using CVexoWinDriverInterface::frameBufferMemorySize;
  using CVexoWinDriverInterface::frameBytes;
  using CVexoWinDriverInterface::frameCount;
  using CVexoWinDriverInterface::interfaceDetail;
  using CVexoWinDriverInterface::interruptEvents;
  using CVexoWinDriverInterface::lockedBuffers;
  using CVexoWinDriverInterface::mappedRegionSize;
  using CVexoWinDriverInterface::nubHandle;
  using CVexoWinDriverInterface::registerMapBase;
  using CVexoWinDriverInterface::slotNumber;
};

// One request as the simulated driver received it.
struct LoggedRequest {
  std::vector<std::byte> bytes;

  std::uint32_t U32(std::size_t offset) const;
  std::uint64_t U64(std::size_t offset) const;
  std::uint8_t U8(std::size_t offset) const {
    return std::to_integer<std::uint8_t>(bytes.at(offset));
  }
  std::uint32_t Id() const { return U32(16); }
  std::uint32_t Flags() const { return U32(20); }
  orvik::win::Guid PropertySet() const;
  bool IsRegisterAccess(std::uint32_t reg, std::uint32_t flags) const {
    return Id() == 0 && Flags() == flags && U32(24) == reg;
  }
};

std::vector<LoggedRequest> Requests();

// Message boxes shown while it lives, as "caption|text".
class MessageBoxCapture {
 public:
  MessageBoxCapture();
  ~MessageBoxCapture();
  MessageBoxCapture(const MessageBoxCapture&) = delete;
  MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;
  const std::vector<std::string>& Shown() const { return shown_; }
  void Clear() { shown_.clear(); }

 private:
  std::vector<std::string> shown_;
  orvik::win::MessageBoxPresenter previous_;
};

std::string DriverBox(const std::string& text);

// A fixture with its own rig; the rig text comes from RigText().
class DriverRigTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  virtual std::string RigText() const { return "4:0x10196500"; }
  orvik::sim::BoardView Board(int type = 4, std::uint32_t number = 0) const;

  std::optional<orvik::sim::ScopedTestRig> rig_;
  std::optional<MessageBoxCapture> boxes_;
};

// Requests of the log that match a predicate.
template <typename Predicate>
std::vector<LoggedRequest> RequestsWhere(Predicate predicate) {
  std::vector<LoggedRequest> matching;
  for (LoggedRequest& request : Requests()) {
    if (predicate(request)) matching.push_back(std::move(request));
  }
  return matching;
}
