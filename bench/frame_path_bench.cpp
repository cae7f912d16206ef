// The output manager's whole frame path on simulated boards: per card, the stored record and LUT
// reloaded, the named locks, the staging frame, the conversion and the transfer into the board's
// frame memory, timed against memcpy of the bytes the path must move (the host image read, the
// staging frame written, the staging frame copied into card memory); and eight 1080-line boards
// served by one OutputFrame call, against the floor of eight. Each frame is timed in turn with its
// yardstick (paired_timing.h).
#include "frame_path_bench.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "output_manager.h"
#include "paired_timing.h"
#include "preview_settings.h"
#include "sim/sim_control.h"
#include "win/page_allocator.h"
#include "win/registry.h"

namespace orvik::bench {

namespace {

struct FormatChoice {
  std::uint32_t format;
  std::int32_t choice;
  char code[5];
  std::uint32_t rowBytes;  // 1920-pixel lines
};

constexpr FormatChoice kFormats[] = {
    {0, 1, "v219", 5120},
    {1, 0, "2vuy", 3840},
    {2, 2, "bgrA", 7680},
    {4, 3, "10RG", 7680},
};
constexpr std::uint32_t kLines = 1080;
constexpr int kEightBoards = 8;
// The rig-backed runs are set up once each (a rig, a registry, an output manager): a fixed number
// of frames, after a few that set the boards up, each frame in turn with its yardstick.
constexpr benchmark::IterationCount kFramePathIterations = 21;
constexpr benchmark::IterationCount kEightBoardIterations = 21;

// Wall-clock milliseconds per iteration of the last run of each of our benchmarks.
std::map<std::string, double>& Times() {
  static std::map<std::string, double> times;
  return times;
}

// Runs `body` for the benchmark's iterations and keeps the median processor time of one iteration
// (of every thread of the process).
template <typename Body>
void TimeLoop(benchmark::State& state, const std::string& name, Body body) {
  std::vector<double> times;
  for (auto _ : state) {
    const double start = ProcessMilliseconds();
    body();
    times.push_back(ProcessMilliseconds() - start);
  }
  if (!times.empty()) {
    Times()[name] = Median(std::move(times));
  }
}

// Runs `measured` and `yardstick` in turn and keeps the median of each under its name.
template <typename Measured, typename Yardstick>
void TimePair(benchmark::State& state, const std::string& measuredName, Measured measured,
              const std::string& yardstickName, Yardstick yardstick) {
  const PairedMedians medians = TimeInTurn(state, measured, yardstick);
  if (medians.measured >= 0 && medians.yardstick >= 0) {
    Times()[measuredName] = medians.measured;
    Times()[yardstickName] = medians.yardstick;
  }
}

class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) {
      previous_ = old;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

std::filesystem::path TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvik-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern)
                                              : std::filesystem::path();
}

// A rig of simulated boards of its own, with its own registry and runtime folder, and an output
// manager over it whose cards all write frame-buffer format `choice.format`.
class BenchRig {
 public:
  BenchRig(const std::string& rig, const FormatChoice& choice)
      : folder_(TemporaryFolder()),
        registry_("ORVIK_REGISTRY_DIR", (folder_ / "store").string()),
        runtime_("ORVIK_RUNTIME_DIR", (folder_ / "runtime").string()),
        rig_(rig) {
    ready_ = CreateOutputManager() == kOutputManagerOk;
    if (!ready_) {
      return;
    }
    for (int i = 0; i < OutputManager()->CardCount; ++i) {
      ready_ = ready_ && StoreChoice(*CardOutputAt(i), choice);
    }
    // A play runs on stored records written long before it: the card outputs read a record
    // written within the last moment again before each frame, as another write could hide
    // behind the same file times.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ~BenchRig() {
    DestroyOutputManager();
    std::error_code ignored;
    if (!folder_.empty()) {
      std::filesystem::remove_all(folder_, ignored);
    }
  }
  BenchRig(const BenchRig&) = delete;
  BenchRig& operator=(const BenchRig&) = delete;

  bool Ready() const { return ready_; }

 private:
  // The card output reloads its stored record before every frame: the choice goes there.
  static bool StoreChoice(const CardOutput& card, const FormatChoice& choice) {
    const TarsaPreviewSettings& current = card.Record();
    std::vector<std::uint8_t> record(sizeof current);
    std::memcpy(record.data(), &current, record.size());
    char description[kBoardDescriptionSize] = {};
    std::memcpy(description,
                record.data() + offsetof(TarsaPreviewSettings, identity) +
                    offsetof(BoardIdentity, description),
                sizeof description - 1);
    std::uint32_t pixelCode = 0;
    std::memcpy(&pixelCode, choice.code, 4);
    const std::uint32_t values[] = {static_cast<std::uint32_t>(choice.choice), choice.format,
                                    pixelCode, choice.rowBytes};
    const std::size_t offsets[] = {offsetof(TarsaPreviewSettings, pixelChoice),
                                   offsetof(TarsaPreviewSettings, frameBufferFormat),
                                   offsetof(TarsaPreviewSettings, pixelCode),
                                   offsetof(TarsaPreviewSettings, rowBytes)};
    for (std::size_t i = 0; i < 4; ++i) {
      std::memcpy(record.data() + offsets[i], &values[i], 4);
    }
    win::RegistryKey key;
    const std::string keyName = std::string(kPreviewRegistryKey) + description;
    return win::RegCreateKeyEx(win::kHkeyCurrentUser, keyName, win::kKeyAllAccess, key) ==
               win::kErrorSuccess &&
           win::RegSetValueEx(key, kTarsaPreviewSettingsValue, win::kRegBinary, record) ==
               win::kErrorSuccess;
  }

  std::filesystem::path folder_;
  ScopedVariable registry_;
  ScopedVariable runtime_;
  sim::ScopedTestRig rig_;
  bool ready_ = false;
};

// A host image: packed B, G, R with some structure in it.
std::vector<std::uint8_t> HostImage(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> image(std::size_t{3} * width * height);
  for (std::size_t i = 0; i < image.size(); ++i) {
    image[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 11));
  }
  return image;
}

std::string FramePathName(const FormatChoice& choice, std::uint32_t width, std::uint32_t height) {
  return "FramePath/format" + std::to_string(choice.format) + "/" + std::to_string(width) + "x" +
         std::to_string(height);
}

std::string MemcpyName(std::size_t bytes) { return "FramePathMemcpy/" + std::to_string(bytes); }

std::string EightBoardsName(const FormatChoice& choice) {
  return "EightBoards/format" + std::to_string(choice.format);
}

std::string EightBoardsFloorName(const FormatChoice& choice) {
  return "EightBoardsFloor/format" + std::to_string(choice.format);
}

// The bytes the frame path must move for one card and frame.
std::size_t BytesMoved(const FormatChoice& choice, std::uint32_t width, std::uint32_t height) {
  const std::size_t frame = std::size_t{choice.rowBytes} * kLines;
  return std::size_t{3} * width * height + 2 * frame;
}

// memcpy of `bytes` bytes, the frame path's yardstick: buffers of its own, made once.
class MemcpyYardstick {
 public:
  explicit MemcpyYardstick(std::size_t bytes) : from_(bytes, 1), to_(bytes, 0) {}
  void operator()() {
    std::memcpy(to_.data(), from_.data(), from_.size());
    benchmark::DoNotOptimize(to_.data());
  }

 private:
  std::vector<std::uint8_t> from_;
  std::vector<std::uint8_t> to_;
};

std::string StagingName(const FormatChoice& choice) {
  return "StagingPages/format" + std::to_string(choice.format);
}

// The share of the frame path that is the operating system's: fresh zero-filled pages for each
// frame's staging frame, written once.
void RegisterStaging(const FormatChoice& choice) {
  const std::string name = StagingName(choice);
  benchmark::RegisterBenchmark(name.c_str(),
                               [name, choice](benchmark::State& state) {
                                 const std::size_t bytes = std::size_t{choice.rowBytes} * kLines;
                                 TimeLoop(state, name, [&] {
                                   win::PageBuffer staging = win::AllocatePages(bytes);
                                   if (!staging.empty()) {
                                     std::memset(staging.data(), 1, bytes);
                                   }
                                   benchmark::DoNotOptimize(staging.data());
                                 });
                               })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(kFramePathIterations);
}

void RegisterFramePath(const FormatChoice& choice, std::uint32_t width, std::uint32_t height) {
  const std::string name = FramePathName(choice, width, height);
  benchmark::RegisterBenchmark(name.c_str(),
                               [name, choice, width, height](benchmark::State& state) {
                                 BenchRig rig("4:0x10196500", choice);
                                 if (!rig.Ready()) {
                                   state.SkipWithError("the simulated board could not be opened");
                                   return;
                                 }
                                 std::vector<std::uint8_t> image = HostImage(width, height);
                                 const auto w = static_cast<std::int32_t>(width);
                                 const auto h = static_cast<std::int32_t>(height);
                                 // The first frames configure the board and bring both of its frame
                                 // slots into memory.
                                 for (int i = 0; i < 2; ++i) {
                                   OutputFrame(image.data(), w, h);
                                 }
                                 MemcpyYardstick copy(BytesMoved(choice, width, height));
                                 TimePair(
                                     state, name, [&] { OutputFrame(image.data(), w, h); },
                                     MemcpyName(BytesMoved(choice, width, height)), copy);
                               })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(kFramePathIterations);
}

// The least any frame path can do for eight boards: read the host image once and write the eight
// board frames, as memcpy into eight frames of their own.
class EightBoardsFloor {
 public:
  explicit EightBoardsFloor(const FormatChoice& choice)
      : image_(std::size_t{3} * 1920 * kLines, 1),
        imageCopy_(image_.size(), 0),
        frame_(std::size_t{choice.rowBytes} * kLines, 2),
        boards_(kEightBoards, std::vector<std::uint8_t>(frame_.size(), 0)) {}
  void operator()() {
    std::memcpy(imageCopy_.data(), image_.data(), image_.size());
    for (std::vector<std::uint8_t>& board : boards_) {
      std::memcpy(board.data(), frame_.data(), frame_.size());
      benchmark::DoNotOptimize(board.data());
    }
    benchmark::DoNotOptimize(imageCopy_.data());
  }

 private:
  std::vector<std::uint8_t> image_;
  std::vector<std::uint8_t> imageCopy_;
  std::vector<std::uint8_t> frame_;
  std::vector<std::vector<std::uint8_t>> boards_;
};

// Eight boards served by one OutputFrame call, in turn with their floor.
void RegisterEightBoards(const FormatChoice& choice) {
  const std::string name = EightBoardsName(choice);
  benchmark::RegisterBenchmark(
      name.c_str(),
      [name, choice](benchmark::State& state) {
        std::string rig;
        for (int i = 0; i < kEightBoards; ++i) {
          rig += (i == 0 ? "" : ",") + std::string("4:0x10196500");
        }
        BenchRig boards(rig, choice);
        if (!boards.Ready() || OutputManager()->CardCount != kEightBoards) {
          state.SkipWithError("eight simulated boards could not be opened");
          return;
        }
        std::vector<std::uint8_t> image = HostImage(1920, kLines);
        for (int i = 0; i < 2; ++i) {
          OutputFrame(image.data(), 1920, static_cast<std::int32_t>(kLines));
        }
        EightBoardsFloor floor(choice);
        TimePair(
            state, name,
            [&] { OutputFrame(image.data(), 1920, static_cast<std::int32_t>(kLines)); },
            EightBoardsFloorName(choice), floor);
      })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(kEightBoardIterations);
}

constexpr std::uint32_t kSourceSizes[][2] = {{1920, 1080}, {1280, 720}};

}  // namespace

void RegisterFramePathBenchmarks() {
  for (const FormatChoice& choice : kFormats) {
    for (const auto& size : kSourceSizes) {
      RegisterFramePath(choice, size[0], size[1]);
    }
    RegisterStaging(choice);
  }
  for (const FormatChoice& choice : kFormats) {
    RegisterEightBoards(choice);
  }
}

void PrintFramePathSummary() {
  std::printf(
      "\nFrame path on the simulated board (processor ms per frame, median; ratio to memcpy of the "
      "bytes it moves: "
      "host image in, staging frame out, staging frame into card memory)\n");
  for (const FormatChoice& choice : kFormats) {
    for (const auto& size : kSourceSizes) {
      const auto path = Times().find(FramePathName(choice, size[0], size[1]));
      const auto copy = Times().find(MemcpyName(BytesMoved(choice, size[0], size[1])));
      if (path != Times().end() && copy != Times().end()) {
        std::printf("  format %u from %ux%u: %.3f ms, memcpy %.3f ms\n", choice.format, size[0],
                    size[1], path->second, copy->second);
      }
    }
    const auto staging = Times().find(StagingName(choice));
    const auto path = Times().find(FramePathName(choice, 1920, 1080));
    const auto copy = Times().find(MemcpyName(BytesMoved(choice, 1920, 1080)));
    if (staging != Times().end() && path != Times().end() && copy != Times().end() &&
        copy->second > 0) {
      // Two separate runs on a shared machine: the difference is a rough share, or lost in noise.
      const double rest = path->second - staging->second;
      if (rest > 0) {
        std::printf(
            "  format %u: fresh staging pages, allocated and written once: %.3f ms; the rest of "
            "the "
            "path about %.3f ms (%.2f x memcpy)\n",
            choice.format, staging->second, rest, rest / copy->second);
      } else {
        std::printf(
            "  format %u: fresh staging pages, allocated and written once: %.3f ms; the rest of "
            "the "
            "path is within the noise\n",
            choice.format, staging->second);
      }
    }
  }
  for (const FormatChoice& choice : kFormats) {
    const auto eight = Times().find(EightBoardsName(choice));
    const auto floor = Times().find(EightBoardsFloorName(choice));
    if (eight != Times().end() && floor != Times().end() && floor->second > 0) {
      std::printf(
          "  eight boards, format %u: %.3f ms, floor (memcpy of the host image and eight frames) "
          "%.3f ms\n",
          choice.format, eight->second, floor->second);
    }
  }
  for (const FormatChoice& choice : kFormats) {
    const auto eight = Times().find(EightBoardsName(choice));
    const auto floor = Times().find(EightBoardsFloorName(choice));
    if (eight != Times().end() && floor != Times().end() && floor->second > 0) {
      std::printf("eight-boards %u ratio-to-floor %.2f\n", choice.format,
                  eight->second / floor->second);
    } else {
      std::printf("eight-boards %u ratio-to-floor not-run\n", choice.format);
    }
  }
  for (const FormatChoice& choice : kFormats) {
    const auto path = Times().find(FramePathName(choice, 1920, 1080));
    const auto copy = Times().find(MemcpyName(BytesMoved(choice, 1920, 1080)));
    if (path != Times().end() && copy != Times().end() && copy->second > 0) {
      std::printf("frame-path %u ratio-to-memcpy %.2f\n", choice.format,
                  path->second / copy->second);
    } else {
      std::printf("frame-path %u ratio-to-memcpy not-run\n", choice.format);
    }
  }
}

}  // namespace orvik::bench
