// Interrupt enables, event subscriptions in both driver generations, counts and waits.
#include <gtest/gtest.h>

#include "driver_test_rig.h"
#include "win/events.h"

namespace {

class InterruptRequests : public DriverRigTest {
 protected:
  // Each test starts with board 0 open as driver type B and an empty log, so only the test's own
  // requests are counted.
  void SetUp() override {
    DriverRigTest::SetUp();
    ASSERT_TRUE(driver_.Open(0, true, BOARDTYPE_DRIVER_B, nullptr));
    orvik::sim::ClearRequestLog();
  }
  void TearDown() override {
    driver_.Close();
    DriverRigTest::TearDown();
  }
  // Ids 4 and 11 are the two forms of a subscription request; the tests below show 11 going out
  // when the driver version has bit 13 set and 4 otherwise.
  static bool IsSubscription(const LoggedRequest& r) { return r.Id() == 4 || r.Id() == 11; }
  TestDriver driver_;
};

TEST_F(InterruptRequests, EnableAndDisable) {
  ASSERT_TRUE(driver_.ConfigureInterrupt(true, 5));
  EXPECT_EQ(Board().EnabledInterrupts() & (1u << 5), 1u << 5);
  ASSERT_TRUE(driver_.ConfigureInterrupt(false, 5));
  EXPECT_EQ(Board().EnabledInterrupts() & (1u << 5), 0u);

  const std::vector<LoggedRequest> log = Requests();
  // Enable and disable each make exactly one 32-byte id-3 request, with the interrupt number at 28
  // and flags 1 to enable or 2 to disable.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].bytes.size(), 32u);
  EXPECT_EQ(log[0].Id(), 3u);
  EXPECT_EQ(log[0].Flags(), 1u);
  EXPECT_EQ(log[0].U32(24), 0u);
  EXPECT_EQ(log[0].U32(28), 5u);
  EXPECT_EQ(log[1].Flags(), 2u);
}

TEST_F(InterruptRequests, SubscriptionCarriesTheEventWhenTheDriverVersionHasBit13) {
  // 0x2A03 has bit 13 (0x2000) set, so the newer subscription form is expected.
  Board().SetDriverVersion(0x00002A03);
  // InterruptEventFor gives the driver's own handle slot for the kind, which the subscription
  // fills with a new event.
  orvik::win::Handle& event = *driver_.InterruptEventFor(0);
  ASSERT_TRUE(driver_.ConfigureSubscription(true, 0, event));
  ASSERT_NE(event, orvik::win::kNullHandle);

  const auto subscriptions = RequestsWhere(IsSubscription);
  ASSERT_EQ(subscriptions.size(), 1u);
  EXPECT_EQ(subscriptions[0].bytes.size(), 40u);
  EXPECT_EQ(subscriptions[0].Id(), 11u);
  EXPECT_EQ(subscriptions[0].Flags(), 1u);
  // The newer form is 40 bytes and carries the event handle itself at 24 and the kind at 32.
  EXPECT_EQ(subscriptions[0].U64(24), event);
  EXPECT_EQ(subscriptions[0].U32(32), 0u);
  // The driver version is read before the request.
  EXPECT_FALSE(
      RequestsWhere([](const LoggedRequest& r) { return r.IsRegisterAccess(10002, 1); }).empty());

  // The board's vertical interrupt releases the wait and counts it.
  EXPECT_TRUE(driver_.WaitForInterrupt(0, 5000));
  EXPECT_EQ(driver_.InterruptWaitCount(0), 1u);
}

TEST_F(InterruptRequests, SubscriptionCarriesTheAddressOfTheHandleVariableWithoutBit13) {
  // 0x0A03 lacks bit 13 (0x2000), so the older form is expected.
  Board().SetDriverVersion(0x00000A03);
  orvik::win::Handle& event = *driver_.InterruptEventFor(0);
  ASSERT_TRUE(driver_.ConfigureSubscription(true, 0, event));
  ASSERT_NE(event, orvik::win::kNullHandle);

  const auto subscriptions = RequestsWhere(IsSubscription);
  ASSERT_EQ(subscriptions.size(), 1u);
  EXPECT_EQ(subscriptions[0].Id(), 4u);
  // The older form carries the address of the handle variable, and the next check shows that
  // variable is the driver's interruptEvents slot.
  EXPECT_EQ(subscriptions[0].U64(24), reinterpret_cast<std::uintptr_t>(&event));
  EXPECT_EQ(&event, &driver_.interruptEvents[0]);
  // The older driver finds the event through the variable and signals it.
  EXPECT_TRUE(driver_.WaitForInterrupt(0, 5000));

  std::uint32_t count = 0;
  orvik::sim::ClearRequestLog();
  // Asking for the count sends an id-4 request with flags 1 and a zero handle word. The count
  // answered cannot exceed the vertical interrupts the board raised.
  ASSERT_TRUE(driver_.getInterruptCount(0, count));
  const auto query = RequestsWhere(IsSubscription);
  ASSERT_EQ(query.size(), 1u);
  EXPECT_EQ(query[0].Id(), 4u);
  EXPECT_EQ(query[0].Flags(), 1u);
  EXPECT_EQ(query[0].U64(24), 0u);
  EXPECT_EQ(query[0].U32(32), 12u);
  EXPECT_EQ(query[0].U32(36), 0u);
  EXPECT_GE(count, 1u);
  EXPECT_LE(count, Board().VerticalInterruptCount());
}

// A second subscribe for a kind already subscribed keeps the same handle and sends nothing.
// Unsubscribing closes the handle and sends flags 2 with the old handle and the kind, and
// unsubscribing again sends nothing and still succeeds.
TEST_F(InterruptRequests, SubscribingTwiceMakesOneRequestUnsubscribingNoneMakesNone) {
  orvik::win::Handle& event = *driver_.InterruptEventFor(25);
  ASSERT_TRUE(driver_.ConfigureSubscription(true, 25, event));
  const orvik::win::Handle first = event;
  EXPECT_TRUE(driver_.ConfigureSubscription(true, 25, event));
  EXPECT_EQ(event, first);
  EXPECT_EQ(RequestsWhere(IsSubscription).size(), 1u);

  orvik::sim::ClearRequestLog();
  ASSERT_TRUE(driver_.ConfigureSubscription(false, 25, event));
  EXPECT_EQ(event, orvik::win::kNullHandle);
  // SetEvent on a closed handle fails, which shows the event was really closed and not just
  // forgotten.
  EXPECT_FALSE(orvik::win::SetEvent(first));  // closed
  const auto unsubscribe = RequestsWhere(IsSubscription);
  ASSERT_EQ(unsubscribe.size(), 1u);
  EXPECT_EQ(unsubscribe[0].Flags(), 2u);
  EXPECT_EQ(unsubscribe[0].U64(24), first);
  EXPECT_EQ(unsubscribe[0].U32(32), 25u);

  orvik::sim::ClearRequestLog();
  EXPECT_TRUE(driver_.ConfigureSubscription(false, 25, event));
  EXPECT_TRUE(Requests().empty());
}

// Kind 40 is refused, and the caller's handle and count stay as they were while one driver box
// names the failed call.
TEST_F(InterruptRequests, RefusedSubscriptionLeavesNoEvent) {
  orvik::win::Handle event = orvik::win::kNullHandle;
  EXPECT_FALSE(driver_.ConfigureSubscription(true, 40, event));  // no such kind
  EXPECT_EQ(event, orvik::win::kNullHandle);
  EXPECT_EQ(boxes_->Shown(), std::vector<std::string>{DriverBox("ConfigureSubscription failed")});

  boxes_->Clear();
  std::uint32_t count = 123;
  EXPECT_FALSE(driver_.getInterruptCount(40, count));
  EXPECT_EQ(count, 123u);
  EXPECT_EQ(boxes_->Shown(), std::vector<std::string>{DriverBox("getInterruptCount() failed")});
}

// Kind 0 can be subscribed but is not, and kind 12 cannot be; both answer false at once, without a
// request or a counted wait.
TEST_F(InterruptRequests, WaitWithoutAnEventAnswersFalse) {
  EXPECT_FALSE(driver_.WaitForInterrupt(0, 1));   // subscribable, not subscribed
  EXPECT_FALSE(driver_.WaitForInterrupt(12, 1));  // not subscribable
  EXPECT_EQ(driver_.InterruptWaitCount(0), 0u);
  EXPECT_TRUE(Requests().empty());
}

// Close unsubscribes each subscribed kind with flags 2, closes its event and clears every slot.
// The expected order 0, 25, 7 differs from the subscribe order 25, 0, 7.
TEST_F(InterruptRequests, CloseUnsubscribesEveryKindInOrder) {
  const std::uint32_t kinds[] = {25, 0, 7};
  std::vector<orvik::win::Handle> events;
  for (const std::uint32_t kind : kinds) {
    ASSERT_TRUE(driver_.ConfigureSubscription(true, kind, *driver_.InterruptEventFor(kind)));
    events.push_back(*driver_.InterruptEventFor(kind));
  }
  orvik::sim::ClearRequestLog();
  ASSERT_TRUE(driver_.Close());
  std::vector<std::uint32_t> unsubscribed;
  for (const LoggedRequest& r : RequestsWhere(IsSubscription)) {
    EXPECT_EQ(r.Flags(), 2u);
    unsubscribed.push_back(r.U32(32));
  }
  EXPECT_EQ(unsubscribed, (std::vector<std::uint32_t>{0, 25, 7}));
  for (const orvik::win::Handle event : events) EXPECT_FALSE(orvik::win::SetEvent(event));
  for (const orvik::win::Handle event : driver_.interruptEvents) {
    EXPECT_EQ(event, orvik::win::kNullHandle);
  }
}

}  // namespace
