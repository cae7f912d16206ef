// Device opens with their share modes, injected open failures, and the Windows stand-in's events,
// error texts and message box.
#include <gtest/gtest.h>

#include <thread>

#include "sim/sim_control.h"
#include "sim_test_support.h"
#include "win/events.h"

namespace orvik::test {
namespace {

TEST(DeviceOpen, SharedOpensCoexistAndExclusiveOpensStandAlone) {
  sim::ScopedTestRig rig;
  // The view is attached before any open so it can count the handles the opens create and release.
  auto board = *sim::BoardView::Attach(4, 0);
  {
    // true asks for a shared open; any number of shared handles may be open at once.
    auto first = OpenBoard(4, 0, true);
    auto second = OpenBoard(4, 0, true);
    ASSERT_TRUE(first.Valid());
    ASSERT_TRUE(second.Valid());
    EXPECT_EQ(board.OpenHandleCount(), 2u);
    // An exclusive open while shared handles exist fails and sets the sharing-violation error.
    EXPECT_FALSE(OpenBoard(4, 0, false).Valid());
    EXPECT_EQ(win::GetLastError(), win::kErrorSharingViolation);
  }
  // Both shared handles closed as the scope ended, so the count is back to 0.
  EXPECT_EQ(board.OpenHandleCount(), 0u);
  auto exclusive = OpenBoard(4, 0, false);
  ASSERT_TRUE(exclusive.Valid());
  // While the exclusive handle is open, neither a shared nor a second exclusive open succeeds, and
  // the count stays 1.
  EXPECT_FALSE(OpenBoard(4, 0, true).Valid());
  EXPECT_EQ(win::GetLastError(), win::kErrorSharingViolation);
  EXPECT_FALSE(OpenBoard(4, 0, false).Valid());
  EXPECT_EQ(board.OpenHandleCount(), 1u);

  // Moving hands the open handle over and leaves the source invalid, so only the moved handle
  // releases the board and the count drops to 0 once.
  win::DeviceHandle moved = std::move(exclusive);
  EXPECT_FALSE(exclusive.Valid());
  moved.Close();
  EXPECT_EQ(board.OpenHandleCount(), 0u);
}

TEST(DeviceOpen, FailsForUnknownPathsAndInjectedFaults) {
  sim::ScopedTestRig rig("4:0x10196500,4:0x10184500");
  const std::string path = DevicePathOf(4, 1);
  ASSERT_FALSE(path.empty());
  // An empty path, the bare prefix and a path in another namespace all fail with file-not-found.
  for (const char* bad : {"", "\\\\.\\orvik-sim\\", "\\\\.\\other\\x\\4\\0"}) {
    EXPECT_FALSE(win::DeviceHandle::Open(bad, true).Valid()) << bad;
    EXPECT_EQ(win::GetLastError(), win::kErrorFileNotFound);
  }
  std::string beyond = path;
  // The last character of this board's path becomes '2', naming a third board on a rig that holds
  // two.
  beyond.back() = '2';
  EXPECT_FALSE(win::DeviceHandle::Open(beyond, true).Valid());

  // With injected open failures on, even a valid path fails with a general-failure error and
  // leaves no handle counted; switching them off lets the same open succeed.
  sim::FailOpens(true);
  EXPECT_FALSE(win::DeviceHandle::Open(path, true).Valid());
  EXPECT_EQ(win::GetLastError(), win::kErrorGenFailure);
  EXPECT_EQ(sim::BoardView::Attach(4, 1)->OpenHandleCount(), 0u);
  sim::FailOpens(false);
  EXPECT_TRUE(win::DeviceHandle::Open(path, true).Valid());
}

TEST(DeviceOpen, ClosedAndEmptyHandlesRefuseRequests) {
  sim::ScopedTestRig rig;
  Request request(4, 0, 1, 40);
  win::DeviceHandle none;
  // Preset to 99 so the test can show that a refused request still sets the returned byte count to
  // 0.
  std::uint32_t returned = 99;
  EXPECT_FALSE(none.IoControl(win::kIoctlKsProperty, request.Span(), &returned));
  EXPECT_EQ(win::GetLastError(), win::kErrorInvalidHandle);
  EXPECT_EQ(returned, 0u);
  auto device = OpenBoard(4, 0);
  device.Close();
  // A second Close on an already closed handle is accepted, and the closed handle then refuses
  // requests.
  device.Close();
  EXPECT_FALSE(device.IoControl(win::kIoctlKsProperty, request.Span()));
}

TEST(Events, AutoResetReleasesOneWaitPerSignal) {
  // Events need no rig; a wait with timeout 0 only polls the current state.
  const win::Handle event = win::CreateAutoResetEvent();
  ASSERT_NE(event, win::kNullHandle);
  EXPECT_EQ(win::WaitForSingleObject(event, 0), win::WaitResult::Timeout);
  ASSERT_TRUE(win::SetEvent(event));
  ASSERT_TRUE(win::SetEvent(event));  // signals do not add up
  EXPECT_EQ(win::WaitForSingleObject(event, 0), win::WaitResult::Signaled);
  EXPECT_EQ(win::WaitForSingleObject(event, 0), win::WaitResult::Timeout);

  // The other thread sets the event while this thread waits without a timeout, so the wait ends
  // only through that signal.
  std::thread signaller([event] { win::SetEvent(event); });
  EXPECT_EQ(win::WaitForSingleObject(event, win::kInfinite), win::WaitResult::Signaled);
  signaller.join();

  // Once closed, the handle is unknown to every event call: SetEvent and a second close fail, and
  // even a one-second wait answers Failed instead of Timeout.
  EXPECT_TRUE(win::CloseHandle(event));
  EXPECT_FALSE(win::IsEventHandle(event));
  EXPECT_FALSE(win::SetEvent(event));
  EXPECT_EQ(win::WaitForSingleObject(event, 1000), win::WaitResult::Failed);
  EXPECT_FALSE(win::CloseHandle(event));
  EXPECT_EQ(win::GetLastError(), win::kErrorInvalidHandle);
  EXPECT_NE(win::CreateAutoResetEvent(), event);  // handles are not reused
}

// The last error is kept per thread: a new thread starts at success and cannot see this thread's
// timeout code.
TEST(WinTypes, ErrorTextsAndLastErrorPerThread) {
  EXPECT_EQ(win::FormatMessageText(win::kErrorSharingViolation),
            "The process cannot access the file because it is being used by another process.");
  EXPECT_EQ(win::FormatMessageText(win::kErrorInvalidParameter), "The parameter is incorrect.");
  // A code with no known text formats to an empty string.
  EXPECT_EQ(win::FormatMessageText(0xDEADu), "");
  win::SetLastError(win::kErrorTimeout);
  std::thread other([] { EXPECT_EQ(win::GetLastError(), win::kErrorSuccess); });
  other.join();
  EXPECT_EQ(win::GetLastError(), win::kErrorTimeout);
  EXPECT_EQ(win::ToString(InterfaceClassOf(4)), "{84963F56-67FC-461C-8040-CC891B87195B}");
}

TEST(WinTypes, MessageBoxGoesToThePresenterOrTheErrorStream) {
  // With no presenter set, the message box is written to stderr as "caption: text" and a newline.
  testing::internal::CaptureStderr();
  win::ShowErrorMessageBox("CVexoWinDriverInterface", "ReadRegister failed");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "CVexoWinDriverInterface: ReadRegister failed\n");

  std::string shown;
  // Setting a presenter returns the previous one, which is put back at the end so later tests see
  // the stderr behaviour again.
  auto previous = win::SetMessageBoxPresenter([&](std::string_view caption, std::string_view text) {
    shown = std::string(caption) + "|" + std::string(text);
  });
  win::ShowErrorMessageBox("Caption", "Text");
  EXPECT_EQ(shown, "Caption|Text");
  win::SetMessageBoxPresenter(std::move(previous));
}

}  // namespace
}  // namespace orvik::test
