// Interrupt enables, event subscriptions, interrupt counts and waits.
#include "driver/driver_request.h"
#include "driver/vexo_win_driver_interface.h"
#include "win/events.h"

namespace {

// Interrupt-control record: a zero word, then the kind.
constexpr std::size_t kInterruptControlKindOffset = 28;
// Subscription record: the event (or where it is kept), the kind, the count.
constexpr std::size_t kSubscriptionEventOffset = 24;
constexpr std::size_t kSubscriptionKindOffset = 32;
constexpr std::size_t kSubscriptionCountOffset = 36;

}  // namespace

bool CVexoWinDriverInterface::ConfigureInterrupt(bool enable, std::uint32_t interruptKind) {
  DriverRequest request(propertySet, kRequestInterruptControl, enable ? kRequestGet : kRequestSet,
                        kInterruptControlRequestBytes);
  request.PutU32(kInterruptControlKindOffset, interruptKind);
  if (!Send(request)) {
    DisplayError("ConfigureInterrupt failed");
    return false;
  }
  return true;
}

// Drivers with bit 13 in their version take the event handle itself; older ones take the address
// of the variable that holds it and read the handle from there.
bool CVexoWinDriverInterface::ReadDriverVersionForSubscription(std::uint32_t& requestId) {
  std::uint32_t version = 0;
  const bool read = GetDriverVersion(version);
  requestId = (version & kDriverVersionEventByValue) != 0 ? kRequestSubscriptionByValue
                                                          : kRequestSubscriptionByAddress;
  return read;
}

bool CVexoWinDriverInterface::ConfigureSubscription(bool subscribe, std::uint32_t interruptKind,
                                                    orvik::win::Handle& event) {
  if (subscribe == (event != orvik::win::kNullHandle)) return true;

  std::uint32_t requestId = kRequestSubscriptionByAddress;
  ReadDriverVersionForSubscription(requestId);
  const auto eventWord = [&]() {
    return requestId == kRequestSubscriptionByValue ? static_cast<std::uint64_t>(event)
                                                    : HostAddressWord(&event);
  };

  if (subscribe) {
    // The event goes into the caller's variable before the request: an older driver reads it
    // from there.
    event = orvik::win::CreateAutoResetEvent();
    DriverRequest request(propertySet, requestId, kRequestGet, kSubscriptionRequestBytes);
    request.PutU64(kSubscriptionEventOffset, eventWord());
    request.PutU32(kSubscriptionKindOffset, interruptKind);
    if (event == orvik::win::kNullHandle || !Send(request)) {
      if (event != orvik::win::kNullHandle) orvik::win::CloseHandle(event);
      event = orvik::win::kNullHandle;
      DisplayError("ConfigureSubscription failed");
      return false;
    }
    return true;
  }

  DriverRequest request(propertySet, requestId, kRequestSet, kSubscriptionRequestBytes);
  request.PutU64(kSubscriptionEventOffset, eventWord());
  request.PutU32(kSubscriptionKindOffset, interruptKind);
  if (!Send(request)) {
    DisplayError("ConfigureSubscription failed");
    return false;
  }
  orvik::win::CloseHandle(event);
  event = orvik::win::kNullHandle;
  return true;
}

bool CVexoWinDriverInterface::getInterruptCount(std::uint32_t interruptKind, std::uint32_t& count) {
  std::uint32_t requestId = kRequestSubscriptionByAddress;
  ReadDriverVersionForSubscription(requestId);
  DriverRequest request(propertySet, requestId, kRequestGet, kSubscriptionRequestBytes);
  request.PutU64(kSubscriptionEventOffset, 0);
  request.PutU32(kSubscriptionKindOffset, kInterruptCountSelector);
  request.PutU32(kSubscriptionCountOffset, interruptKind);
  if (!Send(request)) {
    DisplayError("getInterruptCount() failed");
    return false;
  }
  count = request.GetU32(kSubscriptionCountOffset);
  return true;
}

bool CVexoWinDriverInterface::WaitForInterrupt(std::uint32_t interruptKind,
                                               std::uint32_t timeoutMs) {
  if (IsRemote()) return CVexoDriverInterface::WaitForInterrupt(interruptKind, timeoutMs);

  const orvik::win::Handle* event = InterruptEventFor(interruptKind);
  if (event == nullptr || *event == orvik::win::kNullHandle) {
    // Nothing to wait on: the caller still gets its pause.
    orvik::win::Sleep(timeoutMs);
    return false;
  }
  if (orvik::win::WaitForSingleObject(*event, timeoutMs) != orvik::win::WaitResult::Signaled) {
    return false;
  }
  if (const std::optional<std::size_t> counter = InterruptWaitCounterIndex(interruptKind)) {
    ++interruptWaitCounts[*counter];
  }
  return true;
}
