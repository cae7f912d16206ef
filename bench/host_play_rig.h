// The benchmarks that run a play as the user runs it: orvik-host of this build as a process, on a
// simulated rig of eight boards and a registry and runtime folder of their own, removed at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::bench {

class HostPlayRig {
 public:
  HostPlayRig();
  ~HostPlayRig();
  // False, with the reason in `why`, when the rig or its folders cannot be made or a board's
  // stored settings cannot be set (`prefs` are `key=value` pairs given to every board).
  bool Start(int boards, const std::vector<std::string>& prefs, std::string& why);
  HostPlayRig(const HostPlayRig&) = delete;
  HostPlayRig& operator=(const HostPlayRig&) = delete;

  // Runs `orvik-host ARGS --plugins ...`, its output appended to the rig's log; its exit code, -1
  // when it did not exit.
  int RunHost(const std::vector<std::string>& args) const;
  // The host's output so far.
  std::string Log() const;
  int Boards() const { return boards_; }

 private:
  struct Impl;
  int boards_ = 0;
  std::unique_ptr<Impl> impl_;
};

// Whether this bench was built with the host and plug-in to run.
bool HostPlayAvailable();

// Starts `rig` with `boards` boards, `prefs` given to each, prints `heading`, and plays `frames`
// frames of the generated clip at `fps`. False, with "LINE not-run (why)" printed, when the rig
// or the play fails.
bool PlayGeneratedClip(HostPlayRig& rig, std::string_view line, int boards,
                       const std::vector<std::string>& prefs, std::string_view heading, int fps,
                       std::int64_t frames);

}  // namespace orvik::bench
