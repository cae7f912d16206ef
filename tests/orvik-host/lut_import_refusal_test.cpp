// LUT files whose numbers no board curve can hold, imported with `orvik-host prefs set lut=FILE`
// as a setup script does: each is refused, naming the file, and the stored record and the board's
// registers (its LUT window among them) stay as the last good import left them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host_process_test.h"
#include "sim/sim_control.h"

namespace {

namespace fs = std::filesystem;
using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using orvik::test::ProcessResult;

constexpr int kBoardType = 4;
constexpr std::uint32_t kCardRegisters = 4096;

class LutImportRefusalTest : public HostProcessTest {
 protected:
  // Writes the text byte for byte into the test folder and returns the full path, which is both
  // the `lut=` argument and the exact file name the refusal message must contain.
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // Snapshots every regular file under the registry folder, keyed by full path. Comparing two
  // snapshots catches a file added, removed or rewritten.
  std::map<std::string, std::string> StoredFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "registry")) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }
  // Reads registers 0 to 4095 of board 0. If the board cannot be attached it returns an empty
  // vector, which the size assertion after the good import rejects.
  static std::vector<std::uint32_t> CardRegisters() {
    std::vector<std::uint32_t> registers;
    const auto board = BoardView::Attach(kBoardType, 0);
    if (!board) return registers;
    for (std::uint32_t reg = 0; reg < kCardRegisters; ++reg) {
      registers.push_back(board->Register(reg));
    }
    return registers;
  }

  ScopedTestRig rig_{"4:0x10196500"};
};

TEST_F(LutImportRefusalTest, ALutWithNonFiniteValuesOrABrokenDomainChangesNothing) {
  // The header is followed by three blocks of 1024 values counting down, so entry 0 holds 1023 and
  // entry 1023 holds 0.
  std::string inverting = "LUT: 3 1024\n";
  for (int block = 0; block < 3; ++block) {
    for (int i = 0; i < 1024; ++i) inverting += std::to_string(1023 - i) + "\n";
  }
  const std::string good = Write("invert.lut", inverting);
  // This good import, with the LUT switched on, is the baseline that every refused file below must
  // leave untouched.
  const ProcessResult set = Host({"prefs", "set", "lut=" + good, "lut-enable=on"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  const auto storedBefore = StoredFiles();
  const auto registersBefore = CardRegisters();
  ASSERT_EQ(registersBefore.size(), kCardRegisters);
  // An empty snapshot would make the later equality checks pass trivially.
  ASSERT_FALSE(storedBefore.empty());

  const std::string ramp = "0 0 0\n0.5 0.5 0.5\n1 1 1\n";
  struct Refused {
    std::string name;
    std::string text;
    int line;  // where the fault stands, as the message must name it
  };
  const std::vector<Refused> refused = {
      {"empty-domain.cube", "LUT_1D_SIZE 3\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 0 0 0\n" + ramp, 3},
      {"reversed-domain.cube", "LUT_1D_SIZE 3\nDOMAIN_MIN 1 1 1\nDOMAIN_MAX 0 0 0\n" + ramp, 3},
      {"nan-domain.cube", "LUT_1D_SIZE 3\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 nan\n" + ramp, 3},
      {"nan.cube", "LUT_1D_SIZE 3\n0 0 0\nnan nan nan\n1 1 1\n", 3},
      {"inf.cube", "LUT_1D_SIZE 3\n0 0 0\n0.5 0.5 0.5\ninf 1 1\n", 4},
      {"reversed.spi1d", "Version 1\nFrom 1 0\nLength 2\nComponents 1\n{\n0\n1\n}\n", 2},
      {"beyond-int.lut", "LUT: 3 1024\n4294967296\n", 2},
  };
  for (const auto& [name, text, line] : refused) {
    SCOPED_TRACE(name);
    const std::string file = Write(name, text);
    const ProcessResult result = Host({"prefs", "set", "lut=" + file});
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_NE(result.err.find(file + ", line " + std::to_string(line)), std::string::npos)
        << result.err;
    // Every case is compared with the baseline from the good import, so a change made by one
    // refusal also fails each case after it.
    EXPECT_TRUE(StoredFiles() == storedBefore) << "the stored record changed";
    EXPECT_TRUE(CardRegisters() == registersBefore) << "the board's registers changed";
  }
}

}  // namespace
