// Interrupt control, event subscription in both driver generations, the vertical interrupt clock
// and the interrupt-count query.
#include <gtest/gtest.h>

#include "sim/sim_control.h"
#include "sim_test_support.h"
#include "win/events.h"

namespace orvik::test {
namespace {

constexpr std::uint32_t kNewDriverVersion = 0x00002A03;  // bit 13 set: handles themselves, Id 11
constexpr std::uint32_t kOldDriverVersion = 0x00000A03;  // bit 13 clear: handle variables, Id 4

class InterruptRequests : public testing::Test {
 protected:
  // A 40-byte subscription record: at 24 the event handle, or for the old driver the address of a
  // variable holding it; at 32 the interrupt kind; at 36 the count field, which also carries the
  // answer of a count query.
  Request Subscription(std::uint32_t id, std::uint32_t flags, std::uint64_t handleField,
                       std::uint32_t kind, std::uint32_t count = 0) {
    Request request(4, id, flags, 40);
    request.Put64(24, handleField);
    request.Put32(32, kind);
    request.Put32(36, count);
    return request;
  }
  bool Send(Request& request) { return device_.IoControl(win::kIoctlKsProperty, request.Span()); }

  void SetUp() override { ASSERT_TRUE(RegisterAccess{device_}.Write(0, 1, 0x7, 0)); }  // 60 Hz

  sim::ScopedTestRig rig_;
  win::DeviceHandle device_ = OpenBoard(4, 0);
  sim::BoardView board_ = *sim::BoardView::Attach(4, 0);
};

TEST_F(InterruptRequests, InterruptControlEnablesAndDisablesKinds) {
  // Interrupt control is id 3, with flags 1 to enable and 2 to disable the kind placed at offset
  // 28; kind 5 sets bit 5 of the enabled mask.
  Request enable(4, 3, 1, 32);
  enable.Put32(28, 5);
  ASSERT_TRUE(Send(enable));
  EXPECT_EQ(board_.EnabledInterrupts(), 1u << 5);
  Request disable(4, 3, 2, 32);
  disable.Put32(28, 5);
  ASSERT_TRUE(Send(disable));
  EXPECT_EQ(board_.EnabledInterrupts(), 0u);
  Request outOfRange(4, 3, 1, 32);
  outOfRange.Put32(28, 26);
  // Kind 26 is out of range, so the request is refused.
  EXPECT_FALSE(Send(outOfRange));
}

TEST_F(InterruptRequests, NewDriverSignalsTheSubscribedEventEachVerticalInterrupt) {
  board_.SetDriverVersion(kNewDriverVersion);
  const win::Handle event = win::CreateAutoResetEvent();
  // Kind 0 is the vertical interrupt; two successive signalled waits show the event is set again
  // on each interrupt.
  Request subscribe = Subscription(11, 1, event, 0);
  ASSERT_TRUE(Send(subscribe));
  EXPECT_EQ(win::WaitForSingleObject(event, 5000), win::WaitResult::Signaled);
  EXPECT_EQ(win::WaitForSingleObject(event, 5000), win::WaitResult::Signaled);

  Request unsubscribe = Subscription(11, 2, event, 0);
  ASSERT_TRUE(Send(unsubscribe));
  EXPECT_FALSE(Send(unsubscribe));  // nothing left to unsubscribe
  // Drain a signal that may have been given just before the unsubscription, then expect silence.
  win::WaitForSingleObject(event, 0);
  EXPECT_EQ(win::WaitForSingleObject(event, 100), win::WaitResult::Timeout);
  win::CloseHandle(event);
}

TEST_F(InterruptRequests, OldDriverSignalsTheEventHeldByTheCallersVariable) {
  board_.SetDriverVersion(kOldDriverVersion);
  win::Handle variable = win::CreateAutoResetEvent();
  // The old driver takes the variable's address and reads the event from it, so the variable must
  // stay alive until the unsubscription.
  const auto address = reinterpret_cast<std::uint64_t>(&variable);
  Request subscribe = Subscription(4, 1, address, 0);
  ASSERT_TRUE(Send(subscribe));
  EXPECT_EQ(win::WaitForSingleObject(variable, 5000), win::WaitResult::Signaled);
  Request unsubscribe = Subscription(4, 2, address, 0);
  ASSERT_TRUE(Send(unsubscribe));
  win::CloseHandle(variable);
}

TEST_F(InterruptRequests, EachDriverKnowsOnlyItsOwnSubscriptionId) {
  const win::Handle event = win::CreateAutoResetEvent();
  board_.SetDriverVersion(kOldDriverVersion);
  Request newForm = Subscription(11, 1, event, 0);
  // Under the old driver id 11 is unknown and fails with not-found.
  EXPECT_FALSE(Send(newForm));
  EXPECT_EQ(win::GetLastError(), win::kErrorNotFound);
  board_.SetDriverVersion(kNewDriverVersion);
  Request oldForm = Subscription(4, 1, reinterpret_cast<std::uint64_t>(&event), 0);
  EXPECT_FALSE(Send(oldForm));
  // Under the new driver a handle value that names no event fails with invalid-handle.
  Request unknownEvent = Subscription(11, 1, 0x7FFFFFF0, 0);
  EXPECT_FALSE(Send(unknownEvent));
  EXPECT_EQ(win::GetLastError(), win::kErrorInvalidHandle);
  win::CloseHandle(event);
}

TEST_F(InterruptRequests, OtherKindsNeverFire) {
  const win::Handle event = win::CreateAutoResetEvent();
  // Kind 2 can be subscribed but is never signalled, and the unsubscription is still accepted.
  Request subscribe = Subscription(11, 1, event, 2);
  ASSERT_TRUE(Send(subscribe));
  EXPECT_EQ(win::WaitForSingleObject(event, 100), win::WaitResult::Timeout);
  Request unsubscribe = Subscription(11, 2, event, 2);
  EXPECT_TRUE(Send(unsubscribe));
  win::CloseHandle(event);
}

TEST_F(InterruptRequests, CountQueryAnswersTheVerticalCountInTheCountField) {
  for (const std::uint32_t version : {kNewDriverVersion, kOldDriverVersion}) {
    board_.SetDriverVersion(version);
    const std::uint32_t id = version == kNewDriverVersion ? 11 : 4;
    const std::uint64_t before = board_.VerticalInterruptCount();
    // Kind 12 is the count query; its answer in the count field lies between the counts read just
    // before and just after the request.
    Request query = Subscription(id, 1, 0, 12, 0);
    ASSERT_TRUE(Send(query));
    const std::uint64_t after = board_.VerticalInterruptCount();
    EXPECT_GE(query.Get32(36), before);
    EXPECT_LE(query.Get32(36), after);
    Request otherKind = Subscription(id, 1, 0, 12, 3);
    ASSERT_TRUE(Send(otherKind));
    // With 3 in the count field on input, the query answers 0.
    EXPECT_EQ(otherKind.Get32(36), 0u);
  }
}

TEST_F(InterruptRequests, ClosingTheDeviceDropsItsSubscriptions) {
  const win::Handle event = win::CreateAutoResetEvent();
  Request subscribe = Subscription(11, 1, event, 0);
  ASSERT_TRUE(Send(subscribe));
  ASSERT_EQ(win::WaitForSingleObject(event, 5000), win::WaitResult::Signaled);
  // Closing the device drops its subscription; a signal given just before is drained, then the
  // event must stay silent.
  device_.Close();
  win::WaitForSingleObject(event, 0);
  EXPECT_EQ(win::WaitForSingleObject(event, 100), win::WaitResult::Timeout);
  win::CloseHandle(event);
}

}  // namespace
}  // namespace orvik::test
