// orvik-card as a user runs it: a separate process per command, on this test's own rig, with the
// results read back from the simulated boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "build_tree_paths.h"
#include "process_runner.h"
#include "sim/sim_control.h"

namespace {

using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using orvik::test::ProcessResult;
using orvik::test::RunProcess;

// Each call starts ORVIK_CARD_BINARY as its own process with the arguments passed one by one, so
// the tests see the tool's effects only through its exit code, its output and what BoardView reads
// back from the simulated boards.
ProcessResult OrvikCard(const std::vector<std::string>& args) {
  return RunProcess(ORVIK_CARD_BINARY, args);
}

// Scan positions: 0 = type 2 board 0, 1 = type 4 board 0, 2 = type 4 board 1.
constexpr const char* kRig = "2:0x10183400,4:0x10196500,4:0x10184500";

// The flat objects of a JSON array, each as key -> raw value text (strings keep their quotes).
// The tool's values hold no braces or commas, which keeps this reader small.
std::vector<std::map<std::string, std::string>> JsonObjects(const std::string& text) {
  std::vector<std::map<std::string, std::string>> objects;
  // Each object runs from a '{' to the first '}' after it, and its inside is split on commas, so a
  // nested object or a value holding a comma or a brace would be cut apart; the tool's scan output
  // is expected to hold neither.
  for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open)) {
    const std::size_t close = text.find('}', open);
    if (close == std::string::npos) break;
    std::map<std::string, std::string> fields;
    std::stringstream members(text.substr(open + 1, close - open - 1));
    for (std::string member; std::getline(members, member, ',');) {
      const std::size_t colon = member.find(':');
      const std::size_t keyStart = member.find('"');
      const std::size_t keyEnd = member.find('"', keyStart + 1);
      // Members with no colon, or whose quoted key does not close before the colon, are skipped.
      // For `"number": 0` the key is number and the value is 0, and for `"id": "0x10183400"` the
      // value keeps its quotes.
      if (colon == std::string::npos || keyEnd == std::string::npos || keyEnd > colon) continue;
      std::string value = member.substr(colon + 1);
      // Only leading spaces are removed, so any trailing whitespace stays in the value and would
      // make the exact comparisons in the tests fail.
      value.erase(0, value.find_first_not_of(' '));
      // A repeated key keeps only its last value, so a duplicate in the output shows up as a
      // missing count in the size check rather than as an error.
      fields[member.substr(keyStart + 1, keyEnd - keyStart - 1)] = value;
    }
    objects.push_back(fields);
    // The next search for '{' starts at this object's '}', so each object is read once and in the
    // order it appears.
    open = close;
  }
  return objects;
}

// "register N: 0x...." lines of the regs commands, as (N, hex value) pairs.
std::vector<std::pair<std::string, std::string>> RegisterLines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::string prefix = "register ";
    const std::size_t colon = line.find(": 0x");
    // `rfind(prefix, 0) == 0` is a starts-with test; lines without the prefix or without ": 0x"
    // are ignored.
    if (line.rfind(prefix, 0) != 0 || colon == std::string::npos) continue;
    // For "register 50: 0x10196500", N is the text between the prefix and the colon ("50"), and
    // the value is the 10 characters starting at "0x" ("0x10196500").
    lines.emplace_back(line.substr(prefix.size(), colon - prefix.size()),
                       line.substr(colon + 2, 10));
  }
  return lines;
}

// True only for a non-empty string of digits, so a sign, a space or quotes make it false.
bool IsDecimal(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The scan order has to match the positions in kRig, and the boards are compared with the
// expectations row by row by index.
TEST(OrvikCardScan, JsonListsTheBoardsInScanOrder) {
  ScopedTestRig rig(kRig);
  const ProcessResult run = OrvikCard({"scan", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(run.out.front(), '[');
  const auto boards = JsonObjects(run.out);
  ASSERT_EQ(boards.size(), 3u) << run.out;

  // Expected raw value texts: strings carry their quotes, while numbers and booleans are bare.
  struct Want {
    const char* type;
    const char* number;
    const char* id;
    const char* analog;
    const char* converter1;
    const char* converter2;
    const char* lut;
  };
  const Want want[] = {
      {"2", "0", "\"0x10183400\"", "true", "false", "false", "false"},
      {"4", "0", "\"0x10196500\"", "true", "true", "true", "true"},
      {"4", "1", "\"0x10184500\"", "true", "true", "false", "true"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "board " << i << ": " << run.out);
    auto& b = boards[i];
    // Nine keys are expected: the seven in Want plus slot and name, which are checked only for
    // their form.
    EXPECT_EQ(b.size(), 9u);
    EXPECT_EQ(b.at("type"), want[i].type);
    EXPECT_EQ(b.at("number"), want[i].number);
    EXPECT_EQ(b.at("id"), want[i].id);
    EXPECT_EQ(b.at("analog"), want[i].analog);
    EXPECT_EQ(b.at("converter1"), want[i].converter1);
    EXPECT_EQ(b.at("converter2"), want[i].converter2);
    EXPECT_EQ(b.at("lut"), want[i].lut);
    EXPECT_TRUE(IsDecimal(b.at("slot"))) << b.at("slot");
    EXPECT_GT(b.at("name").size(), 2u);  // a model name, not just the quotes
  }
  // Boards of type 2 and type 4 must report different model names.
  EXPECT_NE(boards[0].at("name"), boards[1].at("name"));
}

// Checks the human-readable table (its ANALOG header, every id, and the scan order), then an open
// that fails for every board.
TEST(OrvikCardScan, TableAndEmptyRig) {
  ScopedTestRig rig(kRig);
  const ProcessResult table = OrvikCard({"scan"});
  ASSERT_EQ(table.exitCode, 0) << table.err;
  EXPECT_NE(table.out.find("ANALOG"), std::string::npos);
  for (const char* id : {"0x10183400", "0x10196500", "0x10184500"}) {
    EXPECT_NE(table.out.find(id), std::string::npos) << id << " missing in\n" << table.out;
  }
  // The second rig entry has to be listed before the third, matching the scan order of the JSON
  // test.
  EXPECT_LT(table.out.find("0x10196500"), table.out.find("0x10184500"));

  // While FailOpens(true) is set the scan is expected to find no boards and still exit 0 with an
  // empty array. Finding nothing counts as a result, not as an error.
  orvik::sim::FailOpens(true);
  const ProcessResult none = OrvikCard({"scan", "--json"});
  // Reset right after the one run it is meant for, before any check.
  orvik::sim::FailOpens(false);
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_EQ(none.out, "[]\n");
}

// --board 2 is position 2 in kRig, which is type 4 board 1; the write is then read back directly
// and by a second process.
TEST(OrvikCardRegs, WriteIsSeenByTheBoardAndByAnotherProcess) {
  ScopedTestRig rig(kRig);
  const ProcessResult write = OrvikCard({"regs", "write", "14", "0x026F05A0", "--board", "2"});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  const auto board = BoardView::Attach(4, 1);
  ASSERT_TRUE(board.has_value());
  EXPECT_EQ(board->Register(14), 0x026F05A0u);
  // Position 1 is a different board and kept its own register.
  EXPECT_NE(BoardView::Attach(4, 0)->Register(14), 0x026F05A0u);

  // The --board=N spelling has to work as well as the separate --board N.
  const ProcessResult read = OrvikCard({"regs", "read", "14", "--board=2"});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  EXPECT_NE(read.out.find("0x026F05A0"), std::string::npos) << read.out;
}

// Without --board the commands act on position 0, which is type 2 board 0. Worked example:
// 0x11112222 with mask 0x0000FF00 cleared gives 0x11110022, and OR-ing 0x5A shifted left by 8
// gives 0x11115A22.
TEST(OrvikCardRegs, MaskedWriteAndReadTouchOnlyTheirField) {
  ScopedTestRig rig(kRig);
  auto board = BoardView::Attach(2, 0);
  ASSERT_TRUE(board.has_value());
  board->SetRegister(14, 0x11112222);
  const ProcessResult write = OrvikCard({"regs", "write", "14", "0x5A", "0x0000FF00", "8"});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  EXPECT_EQ(board->Register(14), 0x11115A22u);

  // A masked read shifts right after masking: (0x11115A22 & 0xFFFF0000) >> 16 = 0x1111, which is
  // printed as eight hex digits, 0x00001111.
  const ProcessResult read = OrvikCard({"regs", "read", "14", "0xFFFF0000", "16"});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  EXPECT_NE(read.out.find("0x00001111"), std::string::npos) << read.out;
}

TEST(OrvikCardRegs, DumpShowsEachRegister) {
  ScopedTestRig rig(kRig);
  // Dumps registers 48 to 51 of position 1 (type 4 board 0); register 50 is expected to read back
  // as that board's id from kRig.
  const ProcessResult dump = OrvikCard({"regs", "dump", "48", "4", "--board", "1"});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  std::vector<std::string> registers;
  for (const auto& [reg, value] : RegisterLines(dump.out)) {
    registers.push_back(reg);
    if (reg == "50") {
      EXPECT_EQ(value, "0x10196500");
    }
  }
  // Exactly these four register lines, in order, with no extra or missing ones.
  EXPECT_EQ(registers, (std::vector<std::string>{"48", "49", "50", "51"}));
}

// Every malformed command must exit 2, print usage text containing "orvik-card " on stderr, and
// write nothing on stdout. Among the cases, 4294967296 is 2^32 (one past the 32-bit range), "0x"
// has no digits, and --board is given with no value or with a non-number.
TEST(OrvikCardArguments, BadArgumentsPrintUsageAndExit2) {
  ScopedTestRig rig(kRig);
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"nosuch"},
      {"regs"},
      {"regs", "peek", "1"},
      {"regs", "read"},
      {"regs", "read", "fourteen"},
      {"regs", "read", "0x"},
      {"regs", "read", "4294967296"},
      {"regs", "read", "-1"},
      {"regs", "read", "1", "2"},
      {"regs", "write", "1"},
      {"regs", "write", "1", "2", "3"},
      {"regs", "dump", "1"},
      {"regs", "read", "1", "--board"},
      {"regs", "read", "1", "--board", "x"},
      {"regs", "read", "1", "--verbose"},
      {"scan", "extra"},
      {"scan", "--bogus"},
  };
  for (const auto& args : bad) {
    std::string joined;
    // The joined text only labels the trace of a failing case.
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const ProcessResult run = OrvikCard(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("orvik-card "), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

// No rig is set up here; --help has to exit 0 and print each command's synopsis on stdout.
TEST(OrvikCardArguments, HelpListsEveryCommand) {
  const ProcessResult help = OrvikCard({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* text : {"scan [--json]", "regs read REG", "regs write REG VALUE [MASK SHIFT]",
                           "regs dump [FIRST COUNT]", "--board N"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
}

// Board failures exit 1 with a reason, unlike the usage errors' 2. Position 3 is past the three
// boards of kRig (positions 0 to 2).
TEST(OrvikCardFailures, FailedBoardOperationsExit1WithTheReason) {
  ScopedTestRig rig(kRig);
  const ProcessResult missing = OrvikCard({"regs", "read", "14", "--board", "3"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("no board at position 3"), std::string::npos) << missing.err;

  auto board = BoardView::Attach(4, 0);
  ASSERT_TRUE(board.has_value());
  // Register 14 is set to 7 before the failure is turned on, so the failed write below can be
  // shown to have left it unchanged.
  board->SetRegister(14, 7);
  board->FailRegister(14);
  const ProcessResult read = OrvikCard({"regs", "read", "14", "--board", "1"});
  const ProcessResult write = OrvikCard({"regs", "write", "14", "9", "--board", "1"});
  // The dump covers registers 12 to 15. It is expected to print 13, to stop at the failing 14 with
  // exit 1, and never to reach 15.
  const ProcessResult dump = OrvikCard({"regs", "dump", "12", "4", "--board", "1"});
  // The failure is cleared only after all three runs, so each of them meets it.
  board->FailRegister(std::nullopt);

  EXPECT_EQ(read.exitCode, 1);
  EXPECT_NE(read.err.find("cannot read register 14"), std::string::npos) << read.err;
  // The driver's own failure text comes through because the tool opens with error display on.
  EXPECT_NE(read.err.find("CVexoWinDriverInterface"), std::string::npos) << read.err;
  EXPECT_EQ(write.exitCode, 1);
  EXPECT_NE(write.err.find("cannot write register 14"), std::string::npos) << write.err;
  EXPECT_EQ(board->Register(14), 7u);
  EXPECT_EQ(dump.exitCode, 1);
  EXPECT_NE(dump.out.find("register 13:"), std::string::npos) << dump.out;
  EXPECT_EQ(dump.out.find("register 15:"), std::string::npos) << dump.out;
}

}  // namespace
