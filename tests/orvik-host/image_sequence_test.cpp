// Image sequences played as a compositor renders them: a short sequence with a gap, its frame
// number burnt into its pixels as a colour code, played by every form that names a sequence. The
// board's own frame memory is watched during the play (the test shares the simulated board), so
// the frames that reach it are seen in the order they arrive; the gap follows --missing and the
// rate comes from the files.
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_process_test.h"
#include "sim/sim_control.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace OIIO = OIIO_NAMESPACE;
using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using orvik::test::ProcessResult;

constexpr int kBoardType = 4;
constexpr std::int64_t kFirst = 1001;
constexpr std::int64_t kLast = 1006;
constexpr std::int64_t kGap = 1003;  // no file: the render skipped it
// The rate the files carry: slow enough that every frame stays in frame memory while the test
// looks, also when a sanitizer build beside other tests holds the watcher up for a frame or two.
constexpr int kFilesFps = 4;
// The code a frame is marked black with in the sequence of frames seen.
constexpr std::int64_t kBlack = -1;

// The colour frame `frame` is painted with: its number in red and green, so that no two frames of
// the sequence share one and none is black.
std::array<std::uint8_t, 3> CodeOf(std::int64_t frame) {
  const auto n = static_cast<std::uint8_t>(frame % 100);
  return {static_cast<std::uint8_t>(20 + 30 * n), static_cast<std::uint8_t>(200 - 25 * n), 60};
}

// The frame whose code the board's pixel (B, G, R, A in the 8-bit RGBA frame-buffer format)
// holds, kBlack for opaque black, nullopt for anything else (blanking, a scaled edge).
std::optional<std::int64_t> FrameOfPixel(const std::byte* pixel) {
  const auto b = std::to_integer<std::uint8_t>(pixel[0]);
  const auto g = std::to_integer<std::uint8_t>(pixel[1]);
  const auto r = std::to_integer<std::uint8_t>(pixel[2]);
  const auto a = std::to_integer<std::uint8_t>(pixel[3]);
  if (a != 255) return std::nullopt;
  if (r == 0 && g == 0 && b == 0) return kBlack;
  for (std::int64_t frame = kFirst; frame <= kLast; ++frame) {
    const auto code = CodeOf(frame);
    if (r == code[0] && g == code[1] && b == code[2]) return frame;
  }
  return std::nullopt;
}

class ImageSequenceTest : public HostProcessTest {
 protected:
  // The sequence's frames as `name` with the frame number in place of `%04d`, in folder `folder`,
  // each carrying the files' rate in its header; the gap's file is not written.
  void WriteSequence(const fs::path& folder, const std::string& prefix, const std::string& suffix) {
    fs::create_directories(folder);
    constexpr int kWidth = 480;
    constexpr int kHeight = 270;
    for (std::int64_t frame = kFirst; frame <= kLast; ++frame) {
      if (frame == kGap) continue;
      char number[16];
      std::snprintf(number, sizeof number, "%04lld", static_cast<long long>(frame));
      const std::string path = (folder / (prefix + number + suffix)).string();
      const auto code = CodeOf(frame);
      std::vector<float> pixels(static_cast<std::size_t>(kWidth * kHeight) * 3);
      for (std::size_t i = 0; i < pixels.size(); i += 3) {
        for (std::size_t c = 0; c < 3; ++c) pixels[i + c] = static_cast<float>(code[c]) / 255.0f;
      }
      const bool exr = suffix == ".exr";
      // Half floats as renders write OpenEXR, 10-bit words as scanners and renders write DPX.
      OIIO::ImageSpec layout(kWidth, kHeight, 3,
                             exr ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::UINT16);
      if (exr) {
        const int rate[2] = {kFilesFps, 1};
        layout.attribute("FramesPerSecond", OIIO::TypeRational, rate);
      } else {
        layout.attribute("oiio:BitsPerSample", 10);
        layout.attribute("dpx:FrameRate", static_cast<float>(kFilesFps));
      }
      auto out = OIIO::ImageOutput::create(path);
      ASSERT_TRUE(out) << path;
      ASSERT_TRUE(out->open(path, layout)) << out->geterror();
      ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data())) << out->geterror();
      out->close();
    }
  }

  struct Played {
    int exitCode = -1;
    std::string out;
    std::string err;
    // The frames that reached the board's frame memory, in order, each once (black as kBlack).
    std::vector<std::int64_t> seen;
  };

  // Plays with `args` while watching the board's frame memory: every few milliseconds a pixel of
  // every 4 KiB is looked at, and a pixel that changes to a frame's code puts the frame on the
  // list when it is not the frame last listed.
  Played PlayWatching(std::vector<std::string> args) {
    Played played;
    auto board = BoardView::Attach(kBoardType, 0);
    EXPECT_TRUE(board);
    if (!board) return played;
    const fs::path outFile = dir_ / "play.out";
    const fs::path errFile = dir_ / "play.err";
    args.insert(args.begin(), {ORVIK_HOST_BINARY, "play"});
    args.insert(args.end(), {"--plugins", (dir_ / "plugins").string()});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t host = -1;
    const int spawned = posix_spawn(&host, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) return played;

    constexpr std::size_t kStride = 4096;
    const auto memory = board->FrameMemory();
    std::vector<std::optional<std::int64_t>> last(memory.size() / kStride);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int status = 0;
    for (;;) {
      const pid_t ended = ::waitpid(host, &status, WNOHANG);
      for (std::size_t i = 0; i < last.size(); ++i) {
        const auto frame = FrameOfPixel(memory.data() + i * kStride);
        if (!frame || frame == last[i]) continue;
        last[i] = frame;
        if (played.seen.empty() || played.seen.back() != *frame) played.seen.push_back(*frame);
      }
      if (ended == host) break;
      if (std::chrono::steady_clock::now() > guard) {
        ::kill(host, SIGKILL);
        ::waitpid(host, &status, 0);
        ADD_FAILURE() << "the play did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    played.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::stringstream out;
    out << std::ifstream(outFile).rdbuf();
    played.out = out.str();
    std::stringstream err;
    err << std::ifstream(errFile).rdbuf();
    played.err = err.str();
    // The board is black before the play (when a frame of it was blanked) and after (the cleanup).
    while (!played.seen.empty() && played.seen.front() == kBlack)
      played.seen.erase(played.seen.begin());
    while (!played.seen.empty() && played.seen.back() == kBlack) played.seen.pop_back();
    return played;
  }
};

// Each form of naming the sequence plays every frame in order; the gap holds the frame before
// it, shows black, or (--missing error) stops the play before any frame is sent, naming the file.
TEST_F(ImageSequenceTest, EveryFormPlaysTheFramesInOrderAndTheGapFollowsMissing) {
  const fs::path exr = dir_ / "exr";
  const fs::path dpx = dir_ / "dpx";
  WriteSequence(exr, "shot.", ".exr");
  WriteSequence(dpx, "plate_v2.", ".dpx");
  const std::string gapExr = (exr / "shot.1003.exr").string();
  const std::string gapDpx = (dpx / "plate_v2.1003.dpx").string();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::int64_t> seen;
    std::string gapFile;
    std::string missingLine;  // what the summary says of the gap; empty: nothing
  };
  const std::vector<std::int64_t> held{1001, 1002, 1004, 1005, 1006};
  const std::vector<std::int64_t> black{1001, 1002, kBlack, 1004, 1005, 1006};
  const std::string heldLine =
      "1 of the 6 frames sent were missing from the sequence: the frame before each was shown "
      "(--missing hold).";
  const std::vector<Case> cases{
      {"####", {(exr / "shot.####.exr").string()}, held, gapExr, heldLine},
      {"%04d", {(exr / "shot.%04d.exr").string()}, held, gapExr, heldLine},
      {"@",
       {(exr / "shot.@@@@.exr").string(), "--missing", "black"},
       black,
       gapExr,
       "1 of the 6 frames sent were missing from the sequence: black was shown in their place "
       "(--missing black)."},
      {"folder", {dpx.string(), "--missing", "hold"}, held, gapDpx, heldLine},
      {"range",
       {(exr / "shot.####.exr").string(), "--range", "1002", "1005"},
       {1002, 1004},
       gapExr,
       "1 of the 3 frames sent were missing from the sequence: the frame before each was shown "
       "(--missing hold)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTestRig freshBoard;
    const Played played = PlayWatching(c.args);
    ASSERT_EQ(played.exitCode, 0) << played.out << played.err;
    EXPECT_EQ(played.seen, c.seen) << played.out;
    EXPECT_NE(
        played.out.find("at " + std::to_string(kFilesFps) + " fps (the rate its files carry)"),
        std::string::npos)
        << played.out;
    EXPECT_NE(played.out.find("1 frame of the range is missing from"), std::string::npos)
        << played.out;
    EXPECT_NE(played.out.find(c.gapFile), std::string::npos) << played.out;
    EXPECT_NE(played.out.find(c.missingLine), std::string::npos) << played.out;
  }

  // --missing error: the play stops before it starts, naming the file, and nothing reaches the
  // board.
  ScopedTestRig freshBoard;
  const Played stopped = PlayWatching({(exr / "shot.####.exr").string(), "--missing", "error"});
  EXPECT_EQ(stopped.exitCode, 1) << stopped.out << stopped.err;
  EXPECT_NE(stopped.err.find(gapExr), std::string::npos) << stopped.err;
  EXPECT_EQ(stopped.out.find("Playing"), std::string::npos) << stopped.out;
  EXPECT_TRUE(stopped.seen.empty());
}

// What cannot be a sequence is refused, saying what is wrong: a malformed pattern or one with two
// frame numbers (bad arguments), a pattern no file matches, a folder of two sequences or none, a
// range past the sequence's frames.
TEST_F(ImageSequenceTest, WhatIsNoSequenceIsRefusedSayingWhy) {
  const fs::path exr = dir_ / "exr";
  WriteSequence(exr, "shot.", ".exr");
  WriteSequence(dir_ / "two", "a.", ".exr");
  WriteSequence(dir_ / "two", "b.", ".exr");
  fs::create_directories(dir_ / "none");
  std::ofstream(dir_ / "none" / "notes.txt") << "no frames here";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string said;
  };
  const std::vector<Case> cases{
      {{(exr / "shot.%4d.exr").string()}, 2, "%0Nd"},
      {{(exr / "shot.##.#.exr").string()}, 2, "more than one frame number"},
      {{(exr / "take.####.exr").string()}, 1, "no frame of"},
      {{(dir_ / "two").string()}, 1, "holds 2 sequences"},
      {{(dir_ / "none").string()}, 1, "holds no image sequence"},
      {{(exr / "shot.####.exr").string(), "--range", "1000", "1004"}, 2, "1001 to 1006"},
      {{(exr / "shot.####.exr").string(), (exr / "shot.1001.exr").string()}, 2, "plays alone"},
      {{(exr / "shot.1001.exr").string(), "--missing", "hold"}, 2, "--missing is for a sequence"},
      {{(exr / "shot.####.exr").string(), "--missing", "skip"}, 2, "hold, black or error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.said);
    std::vector<std::string> args{"play"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult result = Host(args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("Playing"), std::string::npos) << result.out;
  }
}

}  // namespace
