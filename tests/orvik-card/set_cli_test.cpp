// orvik-card set, run as a separate process on this test's own rig; the board's registers are read
// back afterwards through the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "build_tree_paths.h"
#include "catalogue_json.h"
#include "process_runner.h"
#include "sim/sim_control.h"

namespace {

using orvik::test::RunProcess;

TEST(SetCommand, FormatProgramsTheCardAndShowsTheCurrentChoice) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  // The command runs as its own process against this rig, so its exit code and output are all the
  // test has until the registers are read back below.
  const auto result = RunProcess(ORVIK_CARD_BINARY, {"set", "format", "24", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // CatalogueJson cuts out only the "videoFormats" object, so the search for the current entry
  // cannot match text that belongs to another catalogue.
  EXPECT_NE(CatalogueJson(result.out, "videoFormats")
                .find("\"current\": {\"index\": 24, \"text\": \"720x486 @ 29.97i\"}"),
            std::string::npos)
      << result.out;
  // The default record went on first: reference "Free Run" is current.
  EXPECT_NE(CatalogueJson(result.out, "references")
                .find("\"current\": {\"index\": 0, \"text\": \"Free Run\"}"),
            std::string::npos)
      << result.out;

  // The registers are read only after the command has exited, so they show what it left on the
  // board rather than a value still being written.
  auto view = orvik::sim::BoardView::Attach(4, 0);
  ASSERT_TRUE(view);
  // The mask 0x380 keeps bits 7 to 9, and the shift by 7 turns them into a field from 0 to 7,
  // which is expected to be 2 here.
  EXPECT_EQ((view->Register(0) & 0x380u) >> 7, 2u);  // standard 525
  EXPECT_EQ(view->Register(14) & 0xFFFFu, 1440u);    // its default horizontal timing
}

TEST(SetCommand, ReadableListingShowsTheChangedChoice) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  const auto result = RunProcess(ORVIK_CARD_BINARY, {"set", "reference", "1"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // In the readable form the count and default share one line, and the current choice follows on
  // the next line, indented by two spaces.
  EXPECT_NE(result.out.find("References: 4, default 0 \"Free Run\"\n  current 1 \"External\""),
            std::string::npos)
      << result.out;
  auto view = orvik::sim::BoardView::Attach(4, 0);
  ASSERT_TRUE(view);
  // The mask 0x1C00 with a shift by 10 reads bits 10 to 12. Reference index 1 shows up there as 0,
  // so a choice's index is not the value the register holds.
  EXPECT_EQ((view->Register(0) & 0x1C00u) >> 10, 0u);  // External
}

TEST(SetCommand, RefusedChoicesAndBadArguments) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  // Index 9 lies past the four references, and the refusal uses exit code 2, the same code as the
  // malformed arguments below.
  const auto refused = RunProcess(ORVIK_CARD_BINARY, {"set", "reference", "9"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("no choice has the index 9"), std::string::npos) << refused.err;
  EXPECT_EQ(RunProcess(ORVIK_CARD_BINARY, {"set", "colour", "1"}).exitCode, 2);
  EXPECT_EQ(RunProcess(ORVIK_CARD_BINARY, {"set", "format"}).exitCode, 2);
  EXPECT_EQ(RunProcess(ORVIK_CARD_BINARY, {"set", "format", "x"}).exitCode, 2);
  // The arguments parse, but the rig has only one board, so this fails with exit code 1 instead of
  // 2.
  EXPECT_EQ(RunProcess(ORVIK_CARD_BINARY, {"set", "format", "1", "--board", "3"}).exitCode, 1);
}

TEST(SetCommand, LutSwitchesOnAndOff) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  const auto on = RunProcess(ORVIK_CARD_BINARY, {"set", "lut-enable", "on", "--json"});
  ASSERT_EQ(on.exitCode, 0) << on.err;
  EXPECT_NE(on.out.find("\"lut\": {\"enabled\": true}"), std::string::npos) << on.out;
  const auto off = RunProcess(ORVIK_CARD_BINARY, {"set", "lut-enable", "off"});
  ASSERT_EQ(off.exitCode, 0) << off.err;
  EXPECT_NE(off.out.find("LUT: off"), std::string::npos) << off.out;
  // Only "on" and "off" are accepted, and any other word is treated as a bad argument.
  EXPECT_EQ(RunProcess(ORVIK_CARD_BINARY, {"set", "lut-enable", "maybe"}).exitCode, 2);
}

class WriteCommand : public ::testing::Test {
 protected:
  // The file is removed even when an assertion ended the test early, and a path that was never
  // written is simply not found.
  void TearDown() override { std::filesystem::remove(path_); }

  std::string WriteFile(std::size_t bytes) {
    std::vector<char> data(bytes);
    // With i = 0, 1, 2 the bytes are 3, 10 and 17. Because 7 is odd, the pattern walks through all
    // 256 byte values before it repeats.
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is handed to the command.
    std::ofstream(path_, std::ios::binary).write(data.data(), static_cast<std::streamsize>(bytes));
    // The bytes are kept so the test can later look for them in the card's frame memory.
    pattern_.assign(data.begin(), data.end());
    return path_.string();
  }

  // The process id goes into the name, so tests running in other processes at the same time do not
  // share the file.
  std::filesystem::path path_ = std::filesystem::temp_directory_path() /
                                ("orvik-write-test-" + std::to_string(getpid()) + ".raw");
  std::vector<char> pattern_;
};

TEST_F(WriteCommand, PutsTheFileIntoTheCardsFrameMemory) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  // A file shorter than a frame goes up only with --partial.
  const std::string file = WriteFile(4096);
  const auto result = RunProcess(ORVIK_CARD_BINARY, {"write", file, "--format", "2", "--partial"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("wrote 4096 bytes in format 2"), std::string::npos) << result.out;
  auto view = orvik::sim::BoardView::Attach(4, 0);
  ASSERT_TRUE(view);
  const auto memory = view->FrameMemory();
  const auto* bytes = reinterpret_cast<const char*>(memory.data());
  // The pattern may sit at any offset in frame memory, so the test searches for it instead of
  // comparing from the first byte.
  EXPECT_NE(std::search(bytes, bytes + memory.size(), pattern_.begin(), pattern_.end()),
            bytes + memory.size());
}

TEST_F(WriteCommand, RefusesMoreThanOneFrameAndBadArguments) {
  orvik::sim::ScopedTestRig rig("4:0x10196500");
  // 1920 x 1080 at 4 bytes per pixel is 8294400 bytes; the frame takes 8 MiB at most.
  const std::string file = WriteFile(std::size_t{9} << 20);
  const auto tooBig = RunProcess(ORVIK_CARD_BINARY, {"write", file});
  EXPECT_EQ(tooBig.exitCode, 1);
  EXPECT_NE(tooBig.err.find("do not fit a frame"), std::string::npos) << tooBig.err;
  // "--format 24" counts as a bad argument for write (exit 2), even though 24 is a choice that set
  // accepts.
  EXPECT_EQ(RunProcess(ORVIK_CARD_BINARY, {"write", file, "--format", "24"}).exitCode, 2);
  EXPECT_EQ(RunProcess(ORVIK_CARD_BINARY, {"write"}).exitCode, 2);
  // A file that cannot be opened is a run failure with exit code 1, not a usage error.
  EXPECT_EQ(RunProcess(ORVIK_CARD_BINARY, {"write", file + ".missing"}).exitCode, 1);
}

}  // namespace
