/*
 * Collects the summary table: the Set and Add functions register each step with its memcpy
 * yardstick, own runs and peer runs; SummaryReporter records each finished benchmark's processor
 * time per iteration while passing output on to the console; PrintSummary then joins the two by
 * benchmark name. Registration must come before the runs and PrintSummary after them, since any
 * benchmark without a recorded time prints as "not run".
 */
#include "bench_summary.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>
#include <vector>

namespace orvik::bench {

namespace {

// `benchmark` is the registered name and the key into Times; `label` is only what the table
// prints.
struct NamedRun {
  std::string label;
  std::string benchmark;
  bool comparable = true;
};

// `bytesMoved` is in bytes and printed in MB; `memcpyBenchmark` names the copy used as yardstick.
struct Step {
  std::string name;
  double bytesMoved = 0;
  std::string memcpyBenchmark;
  std::vector<NamedRun> own;
  std::vector<NamedRun> peers;
  std::vector<std::string> unavailablePeers;
};

std::vector<Step>& Steps() {
  static std::vector<Step> steps;
  return steps;
}

// Linear search by name; the first use appends, which is why steps print in the order they were
// first named.
Step& StepNamed(const std::string& name) {
  std::vector<Step>& steps = Steps();
  auto found =
      std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.name == name; });
  if (found != steps.end()) {
    return *found;
  }
  // A new step has no bytes and no yardstick until SetStepBytes is called for it.
  steps.push_back(Step{name, 0, {}, {}, {}, {}});
  return steps.back();
}

// Milliseconds per iteration of each finished benchmark.
std::map<std::string, double>& Times() {
  static std::map<std::string, double> times;
  return times;
}

// nullopt when the benchmark never reported a successful iteration run.
std::optional<double> TimeOf(const std::string& benchmark) {
  const auto found = Times().find(benchmark);
  if (found == Times().end()) {
    return std::nullopt;
  }
  return found->second;
}

}  // namespace

// A second call for the same step overwrites the first.
void SetStepBytes(const std::string& step, double bytesMoved, const std::string& memcpyBenchmark) {
  Step& s = StepNamed(step);
  s.bytesMoved = bytesMoved;
  s.memcpyBenchmark = memcpyBenchmark;
}

void AddOwnRun(const std::string& step, const std::string& variant, const std::string& benchmark) {
  StepNamed(step).own.push_back({variant, benchmark, true});
}

void AddPeerRun(const std::string& step, const std::string& label, const std::string& benchmark,
                bool comparable) {
  StepNamed(step).peers.push_back({label, benchmark, comparable});
}

void AddUnavailablePeer(const std::string& step, const std::string& label) {
  StepNamed(step).unavailablePeers.push_back(label);
}

namespace {

// The benchmark library's own colour choice follows TERM, not whether the output is a terminal.
benchmark::ConsoleReporter::OutputOptions ConsoleOptions() {
  return isatty(STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_ColorTabular
                                    : benchmark::ConsoleReporter::OO_Tabular;
}

// Debian builds the benchmark library without NDEBUG, and the library then warns that timings may
// be affected. Only the library's bookkeeping is unoptimised; the timed code is this project's
// optimised build, so that warning would mislead whoever reads the figures.
bool IsLibraryDebugWarning(const std::string& line) {
  return line.find("Library was built as DEBUG") != std::string::npos;
}

}  // namespace

SummaryReporter::SummaryReporter() : ConsoleReporter(ConsoleOptions()) {}

bool SummaryReporter::ReportContext(const Context& context) {
  std::ostream& errors = GetErrorStream();
  std::ostringstream captured;
  // The library's warnings go to a local stream first, so the debug warning can be dropped and the
  // rest written back.
  SetErrorStream(&captured);
  const bool ok = ConsoleReporter::ReportContext(context);
  // Restored before writing, because `captured` ends with this method.
  SetErrorStream(&errors);
  std::istringstream lines(captured.str());
  for (std::string line; std::getline(lines, line);) {
    if (!IsLibraryDebugWarning(line)) {
      errors << line << '\n';
    }
  }
  errors.flush();
  return ok;
}

void SummaryReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // Only plain iteration runs count, not aggregates or failed runs; a repeated name overwrites.
    // Example: 0.5 s of processor time over 100 iterations gives 1000 * 0.5 / 100 = 5 ms.
    if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
      // Processor time of the one benchmarking thread: other work on a shared machine does not
      // count against a step the way it would in wall-clock time.
      Times()[run.run_name.function_name] =
          1000.0 * run.cpu_accumulated_time / static_cast<double>(run.iterations);
    }
  }
  ConsoleReporter::ReportRuns(runs);
}

double MeasuredMilliseconds(const std::string& benchmark) {
  // -1 stands for "not run", as the header promises.
  return TimeOf(benchmark).value_or(-1.0);
}

void PrintSummary() {
  std::printf(
      "\nConversion steps, 1080-line frames: processor ms per frame (one thread); x memcpy = time "
      "/ memcpy of the bytes moved "
      "(the larger of read and written); x peer = time / fastest peer's comparable operation.\n");
  for (const Step& step : Steps()) {
    const std::optional<double> copy = TimeOf(step.memcpyBenchmark);
    if (copy) {
      std::printf("\n%s  (%.1f MB moved; memcpy %.3f ms)\n", step.name.c_str(),
                  step.bytesMoved / 1e6, *copy);
    } else {
      std::printf("\n%s  (%.1f MB moved; memcpy not run)\n", step.name.c_str(),
                  step.bytesMoved / 1e6);
    }
    // The fastest peer that both ran and does the whole step; on equal times the first listed
    // wins.
    std::optional<double> fastestPeer;
    std::string fastestPeerLabel;
    for (const NamedRun& peer : step.peers) {
      const std::optional<double> t = TimeOf(peer.benchmark);
      if (peer.comparable && t && (!fastestPeer || *t < *fastestPeer)) {
        fastestPeer = t;
        fastestPeerLabel = peer.label;
      }
    }
    for (const NamedRun& own : step.own) {
      const std::optional<double> t = TimeOf(own.benchmark);
      if (!t) {
        std::printf("  %-44s not run\n", own.label.c_str());
        continue;
      }
      std::printf("  %-44s %8.3f ms", own.label.c_str(), *t);
      if (copy) {
        // For example 6 ms against a 2 ms memcpy prints 3.00.
        std::printf("   x memcpy %6.2f", *t / *copy);
      }
      if (fastestPeer) {
        std::printf("   x peer %5.2f (%s)", *t / *fastestPeer, fastestPeerLabel.c_str());
      }
      std::printf("\n");
    }
    // All peers that ran are listed, comparable or not, so a partial peer still shows its time.
    for (const NamedRun& peer : step.peers) {
      const std::optional<double> t = TimeOf(peer.benchmark);
      if (t) {
        std::printf("    peer %-39s %8.3f ms%s\n", peer.label.c_str(), *t,
                    peer.comparable ? "" : "  (part of the step)");
      } else {
        std::printf("    peer %-39s not run\n", peer.label.c_str());
      }
    }
    for (const std::string& label : step.unavailablePeers) {
      std::printf("    peer %-39s peer not available\n", label.c_str());
    }
  }
  // With stdout redirected printf output is buffered; the flush writes the table out now.
  std::fflush(stdout);
}

}  // namespace orvik::bench
