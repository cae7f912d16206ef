// The orvik-card commands of the register layer, run as a separate process on this test's rig and
// checked against the simulated board read back directly.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "build_tree_paths.h"
#include "process_runner.h"
#include "sim/sim_control.h"

namespace {

using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;

using CliRun = orvik::test::ProcessResult;

// Runs orvik-card with the arguments; the child inherits this process's rig variables.
CliRun RunCli(const std::string& arguments) {
  // Unlike RunProcess, which takes a vector, the arguments come as one string, as they would be
  // typed.
  return orvik::test::RunProcessLine(ORVIK_CARD_BINARY, arguments);
}

TEST(OrvikCardFormat, SettingFormat33LeavesTheSdTimingInRegister14) {
  ScopedTestRig rig("4:0x10196500");
  const CliRun run = RunCli("format 33");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  const auto view = BoardView::Attach(4, 0);
  ASSERT_TRUE(view);
  // Register 14 is checked as two 16-bit halves: 1440 in bits 0 to 15 and 623 in bits 16 to 31.
  // Bits 7 to 9 of register 0 must read 3.
  EXPECT_EQ(view->Register(14) & 0xFFFF, 1440u);
  EXPECT_EQ(view->Register(14) >> 16, 623u);
  EXPECT_EQ((view->Register(0) >> 7) & 7, 3u);
  EXPECT_NE(run.out.find("format code 33"), std::string::npos) << run.out;
}

TEST(OrvikCardFormat, JsonShowsTheFieldsAndTheErrorOfNoFormat) {
  ScopedTestRig rig("4:0x10196500");
  // Format 18 is set first, so the JSON read that follows has a known code and catalogue text to
  // report.
  ASSERT_EQ(RunCli("format 18").exitCode, 0);
  CliRun run = RunCli("format --json");
  EXPECT_EQ(run.exitCode, 0);
  // The register format code with the catalogue's text of it, and the fields.
  EXPECT_EQ(
      nlohmann::json::parse(run.out),
      nlohmann::json::parse("{\"format\": 18, \"text\": \"1920x1080 @ 50.00p\", \"standard\": 0, "
                            "\"geometry\": 0, \"rate\": 5, \"progressive\": 1, \"flag\": 1}"))
      << run.out;

  auto view = BoardView::Attach(4, 0);
  ASSERT_TRUE(view);
  // Register 0 becomes 0x8B. The tool has to decode this to the expected fields, report format 0
  // with null text and the error string, and exit 1 while still printing the JSON on stdout.
  view->SetRegister(0, 1u << 7 | 1u << 3 | 3u);  // 720 lines at a rate it does not have
  run = RunCli("format --json --board 0");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(
      nlohmann::json::parse(run.out),
      nlohmann::json::parse("{\"format\": 0, \"text\": null, \"standard\": 1, \"geometry\": 1, "
                            "\"rate\": 3, \"progressive\": 0, \"flag\": 1, "
                            "\"error\": \"Unsupported 720 frame rate requested.\"}"))
      << run.out;
}

// Each argument set here is malformed and must exit 2. By contrast, a well-formed command that
// names a missing board parses and then fails on the board, so it exits 1.
TEST(OrvikCardFormat, BadArgumentsAreUsageErrors) {
  ScopedTestRig rig("4:0x10196500");
  for (const char* args :
       {"format 31", "format abc", "format 1 2", "format --keep-timing", "timing 1", "timing x 2",
        "fbf 3", "fbf 1 32", "converter 30", "format --bogus"})
    EXPECT_EQ(RunCli(args).exitCode, 2) << args;
  EXPECT_EQ(RunCli("format 1 --board 5").exitCode, 1);
}

TEST(OrvikCardTiming, SetsTheOffsetsAndPrintsThem) {
  ScopedTestRig rig("4:0x10196500");
  ASSERT_EQ(RunCli("format 1").exitCode, 0);
  const CliRun run = RunCli("timing 7 -2");
  EXPECT_EQ(run.exitCode, 0);
  // The counter runs 0 to 2192 around its default 1904 across, 1 to 1124 around 1123 down.
  EXPECT_NE(run.out.find("horizontal: offset 7 (default 0, offsets -1904 to 288)"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("vertical: offset -2 (default 0, offsets -1122 to 1)"), std::string::npos)
      << run.out;
  const auto view = BoardView::Attach(4, 0);
  ASSERT_TRUE(view);
  // 1904 + 7 = 1911 goes in the low half and 1123 − 2 = 1121 in the high half. The printed ranges
  // follow the same way: 0 − 1904 to 2192 − 1904 across, and 1 − 1123 to 1124 − 1123 down.
  EXPECT_EQ(view->Register(14), 1121u << 16 | 1911u);
}

// An offset the board would clamp is refused before anything is written.
TEST(OrvikCardTiming, OffsetsPastTheRangeAreRefusedAndChangeNothing) {
  ScopedTestRig rig("4:0x10196500");
  ASSERT_EQ(RunCli("format 1").exitCode, 0);
  ASSERT_EQ(RunCli("timing 7 -2").exitCode, 0);
  const auto view = BoardView::Attach(4, 0);
  ASSERT_TRUE(view);
  // Each of these breaks one limit: vertical 5 is above 1, 100000 is far above 288, −1905 is below
  // −1904, and −1123 is below −1122. Each must exit 1 with register 14 unchanged.
  for (const char* args : {"timing 10 5", "timing 100000 0", "timing -1905 0", "timing 0 -1123"}) {
    EXPECT_EQ(RunCli(args).exitCode, 1) << args;
    EXPECT_EQ(view->Register(14), 1121u << 16 | 1911u) << args;
  }
  // The upper limits themselves are accepted: 1904 + 288 = 2192 and 1123 + 1 = 1124.
  EXPECT_EQ(RunCli("timing 288 1").exitCode, 0);
  EXPECT_EQ(view->Register(14), 1124u << 16 | 2192u);
}

TEST(OrvikCardFbf, SetsAChannelAndNamesItsFormat) {
  ScopedTestRig rig("4:0x10196500");
  const CliRun run = RunCli("fbf 9 16");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "channel 9: 16 48 Bit RGB\n");
  const auto view = BoardView::Attach(4, 0);
  ASSERT_TRUE(view);
  // Only the bits under mask 0x5E of register 257 are checked for channel 9's setting.
  EXPECT_EQ(view->Register(257) & 0x5E, 0x40u);
  // With no arguments, fbf lists the channels, including channel 10.
  EXPECT_NE(RunCli("fbf").out.find("channel 10: "), std::string::npos);
}

TEST(OrvikCardConverter, SetsTheModeAndShowsTheLoadedBitfile) {
  ScopedTestRig rig("4:0x10196500");
  const CliRun run = RunCli("converter 5");
  EXPECT_EQ(run.exitCode, 0);
  // The mode is echoed along with the bit-file the simulated board reports as loaded, and the same
  // number is checked directly on the board.
  EXPECT_EQ(run.out, "converter mode: 5\nloaded bit-file: 10\n");
  const auto view = BoardView::Attach(4, 0);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->LoadedBitfile(), 10u);
}

}  // namespace
