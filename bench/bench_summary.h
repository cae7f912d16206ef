// The table printed after the runs: each conversion step beside memcpy of the bytes it moves and
// beside the peers' comparable operations, all measured in the same process.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace orvik::bench {

// Steps are listed in the order they are first named.
void SetStepBytes(const std::string& step, double bytesMoved, const std::string& memcpyBenchmark);
void AddOwnRun(const std::string& step, const std::string& variant, const std::string& benchmark);
// A peer run that does only part of the step (`comparable` false) is listed but not compared with.
void AddPeerRun(const std::string& step, const std::string& label, const std::string& benchmark,
                bool comparable = true);
void AddUnavailablePeer(const std::string& step, const std::string& label);

// Console output as usual, and every run's time kept for the table. Colour only on a terminal, so
// that a redirected run is plain text.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter();
  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;
};

void PrintSummary();

// Processor milliseconds per iteration of a finished benchmark; negative when it did not run.
double MeasuredMilliseconds(const std::string& benchmark);

}  // namespace orvik::bench
