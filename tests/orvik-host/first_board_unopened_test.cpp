// A rig whose first board the scan sees but that fails to open right after: `orvik-host play` and
// `orvik-host prefs set --board 1`, as separate processes, take and give back the second board's
// locks only. Another process watches the first board's locks all through and never sees the host
// hold one, a holder of the first board's locks keeps nothing from the second board, and a holder
// of the second board's card lock keeps the play and the change from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_process_test.h"
#include "lock_holder.h"
#include "sim/sim_control.h"
#include "win/semaphores.h"

namespace {

using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using orvik::test::LockHolder;
using orvik::test::ProcessResult;

constexpr const char* kTwoBoards = "4:0x10196500,4:0x10196500";
// Driver-held registers the card output's control lock writes: the registration (application
// code, process, release) and the application state.
constexpr std::uint32_t kControlRegisters[] = {10184, 10185, 10186, 10270};
constexpr std::uint32_t kApplicationCode = 0x4675736e;  // "Fusn"
constexpr std::uint32_t kApplicationIdle = 1;

std::vector<std::string> LocksOf(int board) {
  const std::string n = std::to_string(board);
  return {"TarsaCard" + n, "TarsaControl" + n, "TarsaAudio" + n};
}

// What one board shows of itself: card registers, the control lock's driver-held registers and
// frame memory.
struct BoardState {
  std::vector<std::uint32_t> registers;
  std::vector<std::byte> frames;

  static BoardState Of(const BoardView& view) {
    BoardState state;
    for (std::uint32_t reg = 0; reg < 4096; ++reg) state.registers.push_back(view.Register(reg));
    for (std::uint32_t reg : kControlRegisters) state.registers.push_back(view.Register(reg));
    const auto frames = view.FrameMemory();
    state.frames.assign(frames.begin(), frames.end());
    return state;
  }
  bool operator==(const BoardState&) const = default;
};

// Another process's view of the first board's locks while a command runs: every process id seen
// holding one of them.
class LockWatcher {
 public:
  LockWatcher()
      : thread_([this] {
          while (!stop_.load()) {
            for (const std::string& name : LocksOf(0)) {
              if (const auto pid = orvik::win::NamedSemaphoreHolder(name)) {
                std::lock_guard<std::mutex> lock(mutex_);
                holders_.insert(*pid);
              }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }) {}
  ~LockWatcher() { Stop(); }
  std::set<std::uint32_t> Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return holders_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::set<std::uint32_t> holders_;
  std::thread thread_;
};

class FirstBoardUnopenedTest : public HostProcessTest {
 protected:
  // The next command's output engine: its scan sees the first board, its open of it fails.
  void FailTheFirstBoardsNextOpen() { first_->FailOneOpen(1); }

  // Every lock of both boards is free: a holder gets all six at once.
  static void ExpectAllLocksFree() {
    std::vector<std::string> all = LocksOf(0);
    for (const std::string& name : LocksOf(1)) all.push_back(name);
    for (const std::string& name : all) {
      EXPECT_FALSE(orvik::win::NamedSemaphoreHolder(name).has_value()) << name;
    }
    EXPECT_TRUE(LockHolder(all).Holds());
  }

  ScopedTestRig rig_{kTwoBoards};
  std::optional<BoardView> first_ = BoardView::Attach(4, 0);
  std::optional<BoardView> second_ = BoardView::Attach(4, 1);
};

TEST_F(FirstBoardUnopenedTest, APlayTakesAndGivesBackTheSecondBoardsLocksOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> held;  // by another process all through the play
    int exitCode;
    const char* summary;  // the second board's line of the play's summary
  };
  const std::vector<Case> cases{
      {"nothing held", {}, 0, "Board 1 (ID 0x10196500): 10 written, 0 skipped (0 busy"},
      {"the first board's locks held", LocksOf(0), 0,
       "Board 1 (ID 0x10196500): 10 written, 0 skipped (0 busy"},
      {"the second board's card lock held",
       {"TarsaCard1"},
       1,
       "Board 1 (ID 0x10196500): 0 written, "},
  };
  ASSERT_TRUE(first_ && second_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BoardState firstBefore = BoardState::Of(*first_);
    std::optional<LockHolder> holder;
    if (!c.held.empty()) {
      holder.emplace(c.held);
      ASSERT_TRUE(holder->Holds());
    }
    FailTheFirstBoardsNextOpen();
    LockWatcher watcher;
    const ProcessResult play = Host({"play", "--frames", "10", "--fps", "50", "--size", "320x180"});
    std::set<std::uint32_t> firstBoardHolders = watcher.Stop();
    if (holder) firstBoardHolders.erase(static_cast<std::uint32_t>(holder->Pid()));
    holder.reset();

    EXPECT_EQ(play.exitCode, c.exitCode) << play.out << play.err;
    EXPECT_FALSE(first_->OpenFailurePending());
    EXPECT_TRUE(firstBoardHolders.empty()) << "the first board's locks were held by the play";
    EXPECT_NE(play.out.find(c.summary), std::string::npos) << play.out;
    EXPECT_EQ(play.out.find("Board 0 (ID"), std::string::npos) << play.out;
    if (c.exitCode != 0) {
      EXPECT_NE(play.err.find("board 1 (ID 0x10196500) received no frame"), std::string::npos)
          << play.err;
      EXPECT_NE(play.err.find("\"TarsaCard1\""), std::string::npos) << play.err;
      EXPECT_EQ(play.err.find("TarsaCard0"), std::string::npos) << play.err;
    }
    EXPECT_TRUE(BoardState::Of(*first_) == firstBefore) << "the first board was written";
    ExpectAllLocksFree();
  }
}

TEST_F(FirstBoardUnopenedTest, AChangeOfTheSecondBoardTakesItsCardLockOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> held;
    int exitCode;
  };
  const std::vector<Case> cases{
      {"the first board's locks held", LocksOf(0), 0},
      {"the second board's card lock held", {"TarsaCard1"}, 1},
  };
  ASSERT_TRUE(first_ && second_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BoardState firstBefore = BoardState::Of(*first_);
    LockHolder holder(c.held);
    ASSERT_TRUE(holder.Holds());
    FailTheFirstBoardsNextOpen();
    LockWatcher watcher;
    const ProcessResult set = Host({"prefs", "set", "--board", "1", "rgb-range=1"});
    std::set<std::uint32_t> firstBoardHolders = watcher.Stop();
    firstBoardHolders.erase(static_cast<std::uint32_t>(holder.Pid()));

    EXPECT_EQ(set.exitCode, c.exitCode) << set.out << set.err;
    EXPECT_FALSE(first_->OpenFailurePending());
    EXPECT_TRUE(firstBoardHolders.empty()) << "the first board's locks were held by the change";
    if (c.exitCode == 0) {
      // The change registered with the second board's driver and gave the board back.
      EXPECT_EQ(second_->Register(10185), kApplicationCode);
      EXPECT_EQ(second_->Register(10270), kApplicationIdle);
      EXPECT_NE(second_->Register(10186), 0u);
    } else {
      EXPECT_NE(set.err.find("busy"), std::string::npos) << set.err;
      EXPECT_NE(set.err.find("\"TarsaCard1\""), std::string::npos) << set.err;
      EXPECT_EQ(set.err.find("TarsaCard0"), std::string::npos) << set.err;
    }
    EXPECT_TRUE(BoardState::Of(*first_) == firstBefore) << "the first board was written";
  }
  ExpectAllLocksFree();
}

}  // namespace
