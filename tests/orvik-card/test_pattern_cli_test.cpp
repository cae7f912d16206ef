// The test patterns as orvik-card shows and uploads them through the board settings layer, run as
// a separate process on this test's own rig.
#include <gtest/gtest.h>

#include <string>

#include "build_tree_paths.h"
#include "catalogue_json.h"
#include "process_runner.h"
#include "sim/sim_control.h"

namespace {

using orvik::test::RunProcess;

// The text of one catalogue's JSON object, from its key to the next top-level key.

TEST(TestPatternCli, SettingsJsonListsTheTestPatterns) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  const auto result = RunProcess(ORVIK_CARD_BINARY, {"settings", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string patterns = CatalogueJson(result.out, "testPatterns");
  EXPECT_NE(patterns.find("\"count\": 13"), std::string::npos) << patterns;
  EXPECT_NE(patterns.find("\n    {\"text\": \"100% ColorBars\", \"values\": []},\n"
                          "    {\"text\": \"75% ColorBars\", \"values\": []},"),
            std::string::npos)
      << patterns;
  EXPECT_NE(patterns.find("{\"text\": \"Zone Plate\", \"values\": []}\n  ]"), std::string::npos)
      << patterns;
  EXPECT_NE(patterns.find("\"default\": {\"index\": 0, \"text\": \"100% ColorBars\"}"),
            std::string::npos)
      << patterns;
}

TEST(TestPatternCli, SettingsListingNamesTheTestPatterns) {
  orvik::sim::ScopedTestRig rig("4:0x10184500");
  const auto result = RunProcess(ORVIK_CARD_BINARY, {"settings"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("\nTest patterns: 13, default 0 \"100% ColorBars\"\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\n   9  \"Border\"\n  10  \"Slant Ramp\"\n"), std::string::npos)
      << result.out;
}

// The upload goes through the layer: a failed frame write is reported, not shown as drawn.
TEST(TestPatternCli, PatternUploadReportsAFailedDownload) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  auto view = orvik::sim::BoardView::Attach(4, 0);
  ASSERT_TRUE(view);
  view->SetRegister(2, 4);
  view->SetRegister(3, 6);
  view->FailDma(true);
  const auto failed = RunProcess(ORVIK_CARD_BINARY, {"pattern", "8", "--format", "0"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("pattern: cannot draw \"Black\": Test Pattern Not Loaded"),
            std::string::npos)
      << failed.err;
  EXPECT_EQ(view->Register(3), 6u);

  view->FailDma(false);
  const auto drawn = RunProcess(ORVIK_CARD_BINARY, {"pattern", "8", "--format", "0"});
  EXPECT_EQ(drawn.exitCode, 0) << drawn.err;
  EXPECT_EQ(drawn.out, "pattern 8 \"Black\" in format 0 on channel 1, frame 4\n");
  EXPECT_EQ(view->Register(3), 4u);
  // The layer routes the first output to the frame store for the YCbCr pattern.
  EXPECT_EQ(view->Register(138) >> 8 & 0xFF, 8u);
}

}  // namespace
