// Semaphores within one process: unnamed ones, and named ones seen through several handles.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "services_test_support.h"
#include "win/semaphores.h"

namespace orvik::win {
namespace {

using namespace std::string_literals;
using test::IsolatedServices;
using test::ListTree;

// The same cases for both kinds of semaphore.
class BinarySemaphore : public IsolatedServices, public testing::WithParamInterface<bool> {
 protected:
  // Each parameter value makes a fresh semaphore, named for true and unnamed for false, so every
  // case below runs against both kinds with the same expectations.
  Semaphore Make() {
    return GetParam() ? CreateNamedSemaphore("TarsaControl3") : CreateUnnamedSemaphore();
  }
};

TEST_P(BinarySemaphore, TakeReleaseAndASecondTakeFailsLikeCountZero) {
  Semaphore semaphore = Make();
  ASSERT_TRUE(semaphore.Valid());
  // The count starts at one and a zero timeout never blocks. The first take succeeds, the second
  // reports Timeout as a count of zero would, and a 20 ms wait also times out until the release
  // restores the count. Free functions and member calls are mixed so that both paths are covered.
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WaitResult::Signaled);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WaitResult::Timeout);
  EXPECT_EQ(semaphore.Wait(20), WaitResult::Timeout);
  EXPECT_TRUE(ReleaseSemaphore(semaphore));
  EXPECT_EQ(semaphore.Wait(0), WaitResult::Signaled);
  EXPECT_TRUE(semaphore.Release());
}

// A fresh semaphore is already at its maximum of one, so a release with no prior take must fail.
// Clearing the error first ensures that kErrorTooManyPosts was set by this failed release and not
// left over from earlier.
TEST_P(BinarySemaphore, ReleaseAboveTheMaximumFails) {
  Semaphore semaphore = Make();
  ASSERT_TRUE(semaphore.Valid());
  SetLastError(kErrorSuccess);
  EXPECT_FALSE(semaphore.Release());
  EXPECT_EQ(GetLastError(), kErrorTooManyPosts);
  // The failed release did not raise the count above one.
  EXPECT_EQ(semaphore.Wait(0), WaitResult::Signaled);
  EXPECT_EQ(semaphore.Wait(0), WaitResult::Timeout);
}

// The main thread drains the count first, and the releaser spins on the flag before releasing. The
// flag shows only that the main thread is about to wait, not that it is blocked, so the release
// may land first; either way the infinite wait must return Signaled.
TEST_P(BinarySemaphore, WaiterGetsTheCountAnotherThreadReleases) {
  Semaphore semaphore = Make();
  ASSERT_EQ(semaphore.Wait(0), WaitResult::Signaled);
  std::atomic<bool> waiting{false};
  std::thread releaser([&] {
    while (!waiting) std::this_thread::yield();
    semaphore.Release();
  });
  waiting = true;
  EXPECT_EQ(semaphore.Wait(kInfinite), WaitResult::Signaled);
  releaser.join();
  // The single release was consumed by the waiter, so the count is zero again.
  EXPECT_EQ(semaphore.Wait(0), WaitResult::Timeout);
}

// A moved-from Semaphore is null: a wait reports Failed with kErrorInvalidHandle and a release
// fails. CloseHandle succeeds once, fails the second time, and a wait on the closed handle fails
// too.
TEST_P(BinarySemaphore, NullAndClosedHandlesFail) {
  Semaphore semaphore = Make();
  Semaphore moved = std::move(semaphore);
  EXPECT_TRUE(moved.Valid());
  EXPECT_FALSE(semaphore.Valid());  // NOLINT(bugprone-use-after-move): a moved handle is null
  EXPECT_EQ(semaphore.Wait(0), WaitResult::Failed);
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_FALSE(semaphore.Release());
  EXPECT_TRUE(CloseHandle(moved));
  EXPECT_FALSE(CloseHandle(moved));
  EXPECT_EQ(moved.Wait(0), WaitResult::Failed);
}

// testing::Bool() supplies false and true; the generator turns them into the suffixes Unnamed and
// Named, so a failing name tells which kind failed.
INSTANTIATE_TEST_SUITE_P(NamedAndUnnamed, BinarySemaphore, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                           return param.param ? "Named"s : "Unnamed"s;
                         });

class NamedSemaphore : public IsolatedServices {};

// Creating a new name leaves kErrorSuccess; creating an existing one still returns a working
// handle but sets kErrorAlreadyExists. All three handles then share one count, so once the first
// takes it the other two time out.
TEST_F(NamedSemaphore, HandlesToOneNameShareOneCount) {
  Semaphore first = CreateNamedSemaphore("TarsaCard0");
  EXPECT_EQ(GetLastError(), kErrorSuccess);
  Semaphore second = CreateNamedSemaphore("TarsaCard0");
  EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
  Semaphore opened = OpenNamedSemaphore("TarsaCard0");
  ASSERT_TRUE(first && second && opened);

  ASSERT_EQ(first.Wait(0), WaitResult::Signaled);
  EXPECT_EQ(second.Wait(0), WaitResult::Timeout);
  EXPECT_EQ(opened.Wait(0), WaitResult::Timeout);
  // Semaphores have no owner: any handle may give the count back.
  EXPECT_TRUE(second.Release());
  EXPECT_EQ(opened.Wait(0), WaitResult::Signaled);
  EXPECT_TRUE(first.Release());
  // Traced: first takes (0), second releases (1), opened takes (0), first releases (1); the count
  // is at its maximum again, so this release fails.
  EXPECT_FALSE(second.Release());
}

// Names are compared exactly, case included: all six are created as new, and each one can be taken
// at once, which would fail if any two shared a count.
TEST_F(NamedSemaphore, DifferentNamesAndCasesAreDifferentSemaphores) {
  const char* names[] = {"TarsaCard0",    "TarsaCard1", "TarsaAudio0",
                         "TarsaControl0", "tarsacard0", "TARSACARD0"};
  std::vector<Semaphore> semaphores;
  for (const char* name : names) {
    semaphores.push_back(CreateNamedSemaphore(name));
    EXPECT_EQ(GetLastError(), kErrorSuccess) << name;
    ASSERT_EQ(semaphores.back().Wait(0), WaitResult::Signaled) << name;
  }
  // One lock file per name, read back from the runtime folder.
  EXPECT_EQ(ListTree(RuntimePath()).size(), std::size(names));
  // The lock file is named "semaphore-" followed by the semaphore name.
  EXPECT_TRUE(std::filesystem::is_regular_file(RuntimePath() / "semaphore-TarsaCard0"));
}

// Opening never creates a semaphore. Both before any create and after the only handle is closed,
// open fails with kErrorFileNotFound.
TEST_F(NamedSemaphore, OpenFindsOnlyASemaphoreSomebodyHasOpen) {
  EXPECT_FALSE(OpenNamedSemaphore("TarsaAudio7").Valid());
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  Semaphore created = CreateNamedSemaphore("TarsaAudio7");
  EXPECT_TRUE(OpenNamedSemaphore("TarsaAudio7").Valid());
  created.Close();
  // The lock file stays behind, but nobody has the semaphore open any more.
  EXPECT_FALSE(OpenNamedSemaphore("TarsaAudio7").Valid());
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

// A take lasts while any of the process's handles to that name remains open. Closing only the
// handle that took the count gives nothing back, and the count returns only after the last handle
// is closed.
TEST_F(NamedSemaphore, ClosingTheLastHandleOfTheProcessReleasesWhatItHeld) {
  Semaphore first = CreateNamedSemaphore("TarsaCard5");
  Semaphore second = CreateNamedSemaphore("TarsaCard5");
  ASSERT_EQ(first.Wait(0), WaitResult::Signaled);
  first.Close();
  EXPECT_EQ(second.Wait(0), WaitResult::Timeout) << "another handle still holds it open";
  second.Close();
  Semaphore again = CreateNamedSemaphore("TarsaCard5");
  EXPECT_EQ(again.Wait(0), WaitResult::Signaled);
}

// Every name is refused by both create and open with kErrorInvalidName; the embedded NUL is built
// with the s suffix so that it is not cut off. Afterwards the fixture root must be empty, so no
// folder or lock file was made for any of them.
TEST_F(NamedSemaphore, HostileNamesAreRefusedAndCreateNothing) {
  const std::string hostile[] = {"",
                                 ".",
                                 "..",
                                 "../TarsaCard0",
                                 "a/b",
                                 "Global\\x",
                                 "Tarsa\0Card"s,
                                 "Tarsa\nCard",
                                 "\x7F",
                                 std::string(300, 's')};
  for (const std::string& name : hostile) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_FALSE(CreateNamedSemaphore(name).Valid());
    EXPECT_EQ(GetLastError(), kErrorInvalidName);
    EXPECT_FALSE(OpenNamedSemaphore(name).Valid());
    EXPECT_EQ(GetLastError(), kErrorInvalidName);
  }
  EXPECT_TRUE(ListTree(Root()).empty());
}

// The first create makes the runtime folder. lstat checks the folder itself, not a link target,
// and it must be a real directory with mode 0700 owned by the effective user.
TEST_F(NamedSemaphore, RuntimeFolderIsMadePrivate) {
  ASSERT_TRUE(CreateNamedSemaphore("TarsaCard0").Valid());
  struct stat status {};
  ASSERT_EQ(::lstat(RuntimePath().c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(status.st_uid, ::geteuid());
}

// A runtime path that is a symbolic link to a directory is refused with kErrorAccessDenied, and
// nothing may be written through the link. The second half gives the folder another owner ID,
// which needs root, and expects the same refusal with the folder left empty.
TEST_F(NamedSemaphore, RuntimeFolderThatIsALinkOrSomebodyElsesIsRefused) {
  const std::filesystem::path real = Root() / "real";
  std::filesystem::create_directory(real);
  std::filesystem::create_directory_symlink(real, RuntimePath());
  EXPECT_FALSE(CreateNamedSemaphore("TarsaCard0").Valid());
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  EXPECT_TRUE(std::filesystem::is_empty(real));

  // The skip covers only the remaining part; the link check above has already run.
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
  std::filesystem::remove(RuntimePath());
  std::filesystem::create_directory(RuntimePath());
  ASSERT_EQ(::chown(RuntimePath().c_str(), 54321, 54321), 0);
  EXPECT_FALSE(CreateNamedSemaphore("TarsaCard0").Valid());
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  EXPECT_TRUE(std::filesystem::is_empty(RuntimePath()));
}

// The folder itself is made correctly and set to 0700, so only the lock file being a link to an
// ordinary file causes the refusal.
TEST_F(NamedSemaphore, LockFileThatIsALinkIsRefused) {
  std::filesystem::create_directories(RuntimePath());
  ::chmod(RuntimePath().c_str(), 0700);
  const std::filesystem::path target = Root() / "target";
  { std::ofstream(target) << "x"; }
  std::filesystem::create_symlink(target, RuntimePath() / "semaphore-TarsaCard0");
  EXPECT_FALSE(CreateNamedSemaphore("TarsaCard0").Valid());
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
}

// With ORVIK_RUNTIME_DIR unset, the runtime folder becomes an "orvik" subfolder of
// XDG_RUNTIME_DIR, which here points at the fixture root.
TEST_F(NamedSemaphore, RuntimeFolderFallsBackToXdgRuntimeDir) {
  test::ScopedEnvironment noOverride("ORVIK_RUNTIME_DIR", std::nullopt);
  test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", Root().string());
  ASSERT_TRUE(CreateNamedSemaphore("TarsaCard0").Valid());
  EXPECT_TRUE(std::filesystem::is_regular_file(Root() / "orvik" / "semaphore-TarsaCard0"));
}

}  // namespace
}  // namespace orvik::win
