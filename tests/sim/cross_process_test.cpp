// Two processes on one rig: what one writes the other reads, and a process that dies holding the
// board's lock does not wedge it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "sim/sim_control.h"
#include "sim_test_support.h"

namespace orvik::test {
namespace {

// Runs `body` in a forked child and answers its exit code (the child never returns into gtest).
template <typename Body>
int RunInChild(Body body) {
  // The child runs the body and leaves through _exit with its result, so it skips static
  // destructors and atexit handlers and never returns into gtest's runner; the parent waits for
  // exactly this pid.
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child that did not exit normally, for instance one killed by a signal, is reported as 128, a
  // code none of the bodies here return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(CrossProcess, AChildsRegisterAndFrameWritesReachTheParent) {
  sim::ScopedTestRig rig("4:0x10196500");
  const int result = RunInChild([] {
    auto device = OpenBoard(4, 0);
    if (!device.Valid()) return 1;
    // Writes 0xBEEF shifted left by 4 into the bits masked by 0xFFFF0, so the parent later reads
    // 0xBEEF0.
    if (!RegisterAccess{device}.Write(130, 0xBEEF, 0xFFFF0, 4)) return 2;
    std::uint8_t frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A transfer record laid out as in DmaRecord of the memory tests: engine 1 at 24, host address
    // at 32, frame 2 at 40 and 8 bytes at 44; flags 2 copies host to board, and the offset at 48
    // stays 0.
    Request dma(4, 5, 2, 80);
    dma.Put32(24, 1);
    dma.Put64(32, reinterpret_cast<std::uint64_t>(frame));
    dma.Put32(40, 2);
    dma.Put32(44, sizeof frame);
    return device.IoControl(win::kIoctlKsProperty, dma.Span()) ? 0 : 3;
  });
  ASSERT_EQ(result, 0);
  auto device = OpenBoard(4, 0);
  std::uint32_t value = 0;
  ASSERT_TRUE(RegisterAccess{device}.Read(130, value));
  EXPECT_EQ(value, 0xBEEF0u);
  auto board = *sim::BoardView::Attach(4, 0);
  // Frame 2 at 8 MiB per frame plus offset 0 puts the last of the 8 bytes at 2 * 8 MiB + 7, and it
  // holds 8.
  EXPECT_EQ(board.FrameMemory()[2 * 8 * 1024 * 1024 + 7], std::byte{8});
  // The child's handle went with it.
  EXPECT_EQ(board.OpenHandleCount(), 1u);
}

TEST(CrossProcess, AnExclusiveOpenOfADeadProcessDoesNotBlockOthers) {
  sim::ScopedTestRig rig;
  ASSERT_EQ(RunInChild([] {
              // The third argument false asks for an exclusive open; the child then exits with
              // that handle still open.
              auto device = OpenBoard(4, 0, false);
              if (!device.Valid()) return 1;
              _exit(0);  // dies without closing
            }),
            0);
  // The parent's own exclusive open succeeds, so the dead child's exclusive open no longer counts
  // against the board.
  EXPECT_TRUE(OpenBoard(4, 0, false).Valid());
}

TEST(CrossProcess, AChildDyingWithTheBoardLockDoesNotWedgeTheBoard) {
  sim::ScopedTestRig rig;
  auto device = OpenBoard(4, 0);
  // A value is stored first so the test can show it survives the child's abandoned lock.
  ASSERT_TRUE(RegisterAccess{device}.Write(3, 1));
  ASSERT_EQ(RunInChild([] {
              auto board = sim::BoardView::Attach(4, 0);
              // Succeeds only if the child could attach and take the board lock; the child then
              // exits still holding it.
              return board && board->LockAndAbandon() ? 0 : 1;
            }),
            0);
  std::uint32_t value = 0;
  // This read must get past the lock the dead child left and still see the 1 written before the
  // child ran.
  ASSERT_TRUE(RegisterAccess{device}.Read(3, value));
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(RegisterAccess{device}.Write(3, 2));
  // A freshly attached view sees the write, so the board took it and did not just accept it.
  EXPECT_EQ(sim::BoardView::Attach(4, 0)->Register(3), 2u);
}

// Counts the entries in /dev/shm whose names start with "orvik-sim.<id>."; the trailing dot keeps
// id "1" from also matching the objects of id "12".
std::size_t SharedObjectsOf(const std::string& simId) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
    if (entry.path().filename().string().starts_with("orvik-sim." + simId + ".")) ++count;
  }
  return count;
}

TEST(RigLifetime, ARigIsRemovedByItsOwnerOrAfterItsProcessWasKilled) {
  std::string ownId;
  {
    sim::ScopedTestRig rig;
    ownId = rig.id();
    ASSERT_TRUE(sim::BoardView::Attach(4, 0).has_value());
    EXPECT_GT(SharedObjectsOf(ownId), 0u);
  }
  // Leaving the scope ran the rig's destructor, which must have removed every shared object of
  // that id.
  EXPECT_EQ(SharedObjectsOf(ownId), 0u);

  // The child's rig id lives only in the child's memory, so a pipe carries it back to the parent.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(RunInChild([&] {
              sim::ScopedTestRig rig;
              if (!sim::BoardView::Attach(4, 0)) return 1;
              const std::string& id = rig.id();
              if (write(pipeEnds[1], id.data(), id.size()) != static_cast<ssize_t>(id.size()))
                return 2;
              // _exit skips the rig's destructor, so its shared objects are left behind as they
              // would be after a kill.
              _exit(0);  // killed before its rig could go
            }),
            0);
  // Closing the parent's write end first means the read sees end of file instead of blocking if
  // the child wrote nothing.
  close(pipeEnds[1]);
  char text[128] = {};
  // Reading at most 127 bytes into the zeroed buffer keeps the id NUL-terminated for the string
  // conversion below.
  ASSERT_GT(read(pipeEnds[0], text, sizeof text - 1), 0);
  close(pipeEnds[0]);
  const std::string childId = text;
  EXPECT_GT(SharedObjectsOf(childId), 0u);
  // Starting a new rig must remove the objects left by the dead process's rig.
  sim::ScopedTestRig next;
  EXPECT_EQ(SharedObjectsOf(childId), 0u);
}

}  // namespace
}  // namespace orvik::test
