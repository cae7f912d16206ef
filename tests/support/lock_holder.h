// A second process that holds some of a board's named locks, as another program driving the board
// would: the orvik_lock_holder program, which a test target names with ORVIK_LOCK_HOLDER.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "build_tree_paths.h"

#ifndef ORVIK_LOCK_HOLDER
#error "a test that holds locks in another process defines ORVIK_LOCK_HOLDER as that program's path"
#endif

extern char** environ;

namespace orvik::test {

// Takes the named locks (zero time-out) in a child process and keeps them until destroyed; Holds()
// says whether the child got all of them.
class LockHolder {
 public:
  explicit LockHolder(const std::vector<std::string>& names) {
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    std::vector<std::string> args{ORVIK_LOCK_HOLDER};
    args.insert(args.end(), names.begin(), names.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, ORVIK_LOCK_HOLDER, &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    stdin_ = toChild[1];
    char text[16] = {};
    std::size_t got = 0;
    while (got < sizeof text - 1) {
      const ssize_t n = ::read(fromChild[0], text + got, 1);
      if (n <= 0 || text[got] == '\n') break;
      ++got;
    }
    ::close(fromChild[0]);
    answer_ = std::string(text, got);
  }
  ~LockHolder() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool Holds() const { return answer_ == "held"; }
  pid_t Pid() const { return pid_; }
  // Dies at once, holding what it holds.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string answer_;
};

}  // namespace orvik::test
