// The host's commands (one file each) and what they share.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orvik::host {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the job could not be done; the message says what to do
inline constexpr int kExitUsage = 2;    // the arguments make no sense

// Writes "orvik-host: <message>" to the error stream.
void PrintError(std::string_view message);

int RunPlay(std::span<const std::string_view> args);
int RunPrefs(int& argc, char** argv, std::span<const std::string_view> args);

}  // namespace orvik::host
