// Isolation for the plug-in's tests: every test gets its own simulated rig, registry store,
// runtime folder (named locks) and "Previews:" folder, and Qt renders offscreen.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "services_test_support.h"
#include "sim/sim_control.h"

namespace host_test {

class PluginTest : public orvik::test::IsolatedServices {
 protected:
  static void SetUpTestSuite() { ::setenv("QT_QPA_PLATFORM", "offscreen", 1); }

  // The rig must exist before the output manager scans it.
  void UseRig(const std::string& rigText) {
    rig_.reset();
    rig_.emplace(rigText);
  }
  std::filesystem::path CacheFolder() const { return Root() / "cache"; }

 private:
  orvik::test::ScopedEnvironment cache_{"XDG_CACHE_HOME", (Root() / "cache").string()};
  std::optional<orvik::sim::ScopedTestRig> rig_;
};

// How many 32-bit words of the board's frame memory hold `word`.
inline std::size_t CountFrameWords(const orvik::sim::BoardView& view, std::uint32_t word) {
  const std::span<const std::byte> memory = view.FrameMemory();
  std::size_t count = 0;
  for (std::size_t offset = 0; offset + 4 <= memory.size(); offset += 4) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(memory[offset + i]); };
    if ((byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24) == word) ++count;
  }
  return count;
}

}  // namespace host_test
