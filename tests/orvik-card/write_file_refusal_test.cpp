// `orvik-card write FILE` with files that are no frame: each is refused before it is read, saying
// why, and the board's frame memory and registers stay as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "build_tree_paths.h"
#include "process_runner.h"
#include "sim/sim_control.h"

namespace {

namespace fs = std::filesystem;
using orvik::test::ProcessResult;
using orvik::test::RunProcess;

struct BoardState {
  std::vector<std::byte> frames;
  std::vector<std::uint32_t> registers;
  bool operator==(const BoardState&) const = default;
};

BoardState Board() {
  BoardState state;
  const auto board = orvik::sim::BoardView::Attach(4, 0);
  if (!board) return state;
  const auto memory = board->FrameMemory();
  state.frames.assign(memory.begin(), memory.end());
  for (std::uint32_t reg = 0; reg < 4096; ++reg) state.registers.push_back(board->Register(reg));
  return state;
}

class WriteFileRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvik-write-refusal-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  orvik::sim::ScopedTestRig rig_{"4:0x10196500"};
};

// 400 MB (a sparse file: no disk is used) against a frame of a few megabytes: refused from its
// length alone. The tool runs with its data memory held to 128 MB, which a read of the file
// cannot fit in: the refusal is the file's length, not a failed allocation.
TEST_F(WriteFileRefusal, AFileLargerThanAFrameIsRefusedWithoutBeingRead) {
  const fs::path huge = dir_ / "huge.raw";
  std::ofstream(huge, std::ios::binary).put('x');
  fs::resize_file(huge, 400'000'000);
  const BoardState before = Board();
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer reserves its shadow memory beyond any such limit: here the refusal's
  // words and the untouched board show that the file was not taken.
  const char* limitThenRun = "exec \"$0\" write \"$1\"";
#else
  const char* limitThenRun = "ulimit -d 131072 && exec \"$0\" write \"$1\"";
#endif
  const ProcessResult result =
      RunProcess("/bin/sh", {"-c", limitThenRun, ORVIK_CARD_BINARY, huge.string()});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find("write: 400000000 bytes do not fit a frame of 8388608 bytes"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(Board() == before);
}

TEST_F(WriteFileRefusal, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  const fs::path fifo = dir_ / "frame.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string file;
    std::string words;
  };
  const std::vector<Case> cases = {
      {fifo.string(), fifo.string() + " is a FIFO, not a regular file"},
      {"/dev/zero", "/dev/zero is a character device, not a regular file"},
      {dir_.string(), dir_.string() + " is a folder, not a regular file"},
  };
  const BoardState before = Board();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ProcessResult result = RunProcess(ORVIK_CARD_BINARY, {"write", c.file});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("write: " + c.words), std::string::npos) << result.err;
  }
  EXPECT_TRUE(Board() == before);
}

// A long name is echoed as a short excerpt, not whole.
TEST_F(WriteFileRefusal, MessagesEchoAShortExcerptOfTheName) {
  const std::string name = (dir_ / std::string(3000, 'n')).string();
  const ProcessResult result = RunProcess(ORVIK_CARD_BINARY, {"write", name});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("write: cannot open " + name.substr(0, 80) + "... ("),
            std::string::npos)
      << result.err;
  EXPECT_LT(result.err.size(), 300u) << result.err;
}

}  // namespace
