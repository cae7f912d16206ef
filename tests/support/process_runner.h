// Runs a tool as a child process with this process's environment and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace orvik::test {

struct ProcessResult {
  int exitCode = -1;  // -1 when the child did not exit normally
  std::string out;
  std::string err;
};

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args);
// The same with the arguments written as one line, split at blanks (no argument holds one).
ProcessResult RunProcessLine(const std::string& program, const std::string& arguments);

}  // namespace orvik::test
