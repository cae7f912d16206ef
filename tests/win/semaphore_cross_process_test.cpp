// Named semaphores between real processes: a holder elsewhere makes the take fail, and a holder
// that dies, however it dies, gives the semaphore back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "build_tree_paths.h"
#include "services_test_support.h"
#include "win/semaphores.h"

namespace orvik::win {
namespace {

using test::IsolatedServices;
using test::RunInChild;

// The holder program (semaphore_holder.cpp) running as a child, with its standard input and
// output on pipes.
class HolderProcess {
 public:
  HolderProcess(const std::string& name, const std::string& mode) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(toChild[0], STDIN_FILENO);
      ::dup2(fromChild[1], STDOUT_FILENO);
      ::execl(ORVIK_SEMAPHORE_HOLDER, ORVIK_SEMAPHORE_HOLDER, name.c_str(), mode.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
  }
  ~HolderProcess() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    CloseInput();
    if (output_ >= 0) ::close(output_);
  }
  HolderProcess(const HolderProcess&) = delete;
  HolderProcess& operator=(const HolderProcess&) = delete;

  // The first line the holder prints ("held" or "busy"); empty when it printed nothing.
  std::string ReadLine() {
    std::string line;
    char character = 0;
    while (::read(output_, &character, 1) == 1 && character != '\n') line.push_back(character);
    return line;
  }
  // Lets a "hold" holder end normally (without releasing).
  void CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  void Kill() { ::kill(pid_, SIGKILL); }
  // The wait status of the ended holder.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool waited_ = false;
};

// Exit code of a holder run in "try" or "open" mode.
int RunHolder(const std::string& name, const std::string& mode) {
  HolderProcess holder(name, mode);
  const int status = holder.Wait();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

class SemaphoreAcrossProcesses : public IsolatedServices {};

TEST_F(SemaphoreAcrossProcesses, HolderElsewhereMakesTheTakeFailUntilItIsKilled) {
  Semaphore card = CreateNamedSemaphore("TarsaCard0");
  ASSERT_TRUE(card.Valid());
  HolderProcess holder("TarsaCard0", "hold");
  ASSERT_EQ(holder.ReadLine(), "held");

  EXPECT_EQ(card.Wait(0), WaitResult::Timeout);
  EXPECT_EQ(card.Wait(30), WaitResult::Timeout);
  EXPECT_FALSE(card.Release()) << "this process holds nothing to release";
  // Another board's semaphore is not affected.
  EXPECT_EQ(CreateNamedSemaphore("TarsaCard1").Wait(0), WaitResult::Signaled);

  holder.Kill();
  ASSERT_TRUE(WIFSIGNALED(holder.Wait()));
  EXPECT_EQ(card.Wait(0), WaitResult::Signaled);
}

TEST_F(SemaphoreAcrossProcesses, HolderThatExitsWithoutReleasingGivesItBack) {
  HolderProcess holder("TarsaAudio2", "hold");
  ASSERT_EQ(holder.ReadLine(), "held");
  Semaphore audio = CreateNamedSemaphore("TarsaAudio2");
  EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
  EXPECT_EQ(audio.Wait(0), WaitResult::Timeout);
  holder.CloseInput();
  // A bounded wait picks the count up once the holder is gone.
  EXPECT_EQ(audio.Wait(60000), WaitResult::Signaled);
  const int status = holder.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(SemaphoreAcrossProcesses, HeldHereIsBusyForTheOtherProcess) {
  Semaphore control = CreateNamedSemaphore("TarsaControl4");
  ASSERT_EQ(control.Wait(0), WaitResult::Signaled);
  EXPECT_EQ(RunHolder("TarsaControl4", "try"), 1);
  ASSERT_TRUE(control.Release());
  EXPECT_EQ(RunHolder("TarsaControl4", "try"), 0);
  // That holder has ended, so the count is free here again.
  EXPECT_EQ(control.Wait(0), WaitResult::Signaled);
}

TEST_F(SemaphoreAcrossProcesses, OpenSeesASemaphoreOnlyAnotherProcessHasOpen) {
  EXPECT_EQ(RunHolder("TarsaCard6", "open"), 1);
  HolderProcess holder("TarsaCard6", "hold");
  ASSERT_EQ(holder.ReadLine(), "held");
  Semaphore opened = OpenNamedSemaphore("TarsaCard6");
  ASSERT_TRUE(opened.Valid());
  EXPECT_EQ(opened.Wait(0), WaitResult::Timeout);
  holder.Kill();
  holder.Wait();
  EXPECT_EQ(opened.Wait(0), WaitResult::Signaled);
}

TEST_F(SemaphoreAcrossProcesses, ForkedChildTakesWithALockOfItsOwn) {
  // The parent has the name open when it forks, so the child inherits the parent's handle table
  // and lock file; a take in the child must still shut the parent out.
  Semaphore card = CreateNamedSemaphore("TarsaCard3");
  ASSERT_TRUE(card.Valid());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    Semaphore childCard = CreateNamedSemaphore("TarsaCard3");
    const char taken = childCard.Wait(0) == WaitResult::Signaled ? 'y' : 'n';
    if (::write(ready[1], &taken, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char taken = 0;
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(taken, 'y');
  EXPECT_EQ(card.Wait(0), WaitResult::Timeout);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(card.Wait(0), WaitResult::Signaled);

  // And the other way round: held by the parent, busy for a forked child.
  EXPECT_EQ(RunInChild([] {
              Semaphore childCard = CreateNamedSemaphore("TarsaCard3");
              return childCard.Wait(0) == WaitResult::Timeout ? 0 : 1;
            }),
            0);
}

}  // namespace
}  // namespace orvik::win
