/*
 * Times one refresh of an eight-board monitor grid with scopes. For each simulated board, a
 * refresh reads the lines its cell samples by DMA, decodes them into a picture and scopes, and
 * draws the waveform and vectorscope. RunGrid points the runtime and registry variables at a
 * folder named for the process, builds the rig, and opens a CVexoCard in share mode plus a
 * BoardView for each board. Each iteration first writes the next of two frames into every board's
 * memory through the views, outside the timing, and then times all eight refreshes.
 * PrintMonitorGridSummary compares the median with a 25 fps frame interval.
 */
#include "monitor_grid_bench.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card/vexo_card.h"
#include "monitor/grid_cell.h"
#include "monitor/pane_layout.h"
#include "monitor_picture.h"
#include "monitor_scopes_bench.h"
#include "paired_timing.h"
#include "sim/sim_control.h"

namespace orvik::bench {
namespace {

constexpr int kBoards = 8;
constexpr int kBoardType = 4;
constexpr std::uint32_t kStandard1080 = 0;
constexpr std::uint32_t kFormat10BitYCbCr = 0;
constexpr std::uint32_t kLines = 1080;
constexpr std::uint32_t kWordsPerLine = 1280;
// 1280 words of 4 bytes make 5120 bytes a line, and 1080 lines make 5,529,600 bytes a frame.
constexpr std::size_t kLineBytes = std::size_t{kWordsPerLine} * 4;
constexpr std::uint32_t kFrameBytes = kLines * kWordsPerLine * 4;
// The engine `capture` and the monitor read frames with.
constexpr std::uint32_t kReadDmaEngine = 7;
// 1000 ms / 25 frames.
constexpr double k25FpsIntervalMs = 40.0;
// The window's size and two overlay lines of its default font.
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;
// 2 × 17 + 6 = 40 pixels.
constexpr int kOverlayHeight = 2 * 17 + 6;
constexpr benchmark::IterationCount kRefreshes = 21;
constexpr char kName[] = "MonitorGrid/8x1080/format0";

// Stays empty unless RunGrid finishes its loop, and the summary then prints not-run.
std::optional<double>& ProcessorMsPerRefresh() {
  static std::optional<double> ms;
  return ms;
}

// The rig's variables for the bench's own rig, put back afterwards.
class ScopedFolderVariable {
 public:
  ScopedFolderVariable(const char* name, const std::filesystem::path& value) : name_(name) {
    if (const char* old = ::getenv(name)) previous_ = old;
    // The folder is made before the variable names it.
    std::filesystem::create_directories(value);
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedFolderVariable() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedFolderVariable(const ScopedFolderVariable&) = delete;
  ScopedFolderVariable& operator=(const ScopedFolderVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

std::string EightBoardRig() {
  std::string rig;
  for (int i = 0; i < kBoards; ++i) rig += (i == 0 ? "" : ",") + std::string("4:0x10196500");
  return rig;
}

// Two different frames, so that every refresh reads a frame unlike the one before.
std::vector<std::byte> ShiftedFrame(const std::vector<std::byte>& frame) {
  std::vector<std::byte> shifted(frame.size());
  const std::size_t lineBytes = std::size_t{kWordsPerLine} * 4;
  const std::size_t shift = frame.size() / 2 / lineBytes * lineBytes;
  std::rotate_copy(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(shift), frame.end(),
                   shifted.begin());
  return shifted;
}

void RunGrid(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("orvik-bench-grid-" + std::to_string(::getpid()));
  ScopedFolderVariable runtime("ORVIK_RUNTIME_DIR", folder / "runtime");
  ScopedFolderVariable registry("ORVIK_REGISTRY_DIR", folder / "store");
  {
    sim::ScopedTestRig rig(EightBoardRig());
    const std::vector<std::byte> frames[2] = {HdFrameInFormat0(), ShiftedFrame(HdFrameInFormat0())};
    std::vector<std::unique_ptr<CVexoCard>> cards;
    std::vector<sim::BoardView> views;
    for (int i = 0; i < kBoards; ++i) {
      auto card = std::make_unique<CVexoCard>();
      card->SetShareMode(true);
      std::optional<sim::BoardView> view = sim::BoardView::Attach(kBoardType, i);
      // Either failure skips the benchmark, and the cards opened so far are freed on return.
      if (!view || !card->Open(static_cast<std::uint16_t>(i), false, kBoardType, nullptr)) {
        state.SkipWithError("cannot open the simulated boards");
        return;
      }
      cards.push_back(std::move(card));
      views.push_back(*view);
    }
    const RasterShape shape{kLines, 1920, kWordsPerLine, 0};
    // The pane comes from the grid of eight in a 1280x720 window with the overlay and scopes, and
    // the cell size from laying that pane out at 16:9. Only the sampled lines this yields are read
    // each refresh.
    const orvik::cli::PaneRect pane = orvik::cli::GridPaneSize(kBoards, kWindowWidth, kWindowHeight,
                                                               kOverlayHeight, /*scopes=*/true);
    const orvik::cli::CellSize size = orvik::cli::CellSizeOf(
        orvik::cli::LayOutPane(pane.width, pane.height, kOverlayHeight, true, 16.0 / 9.0));
    const std::vector<std::uint32_t> lines = orvik::cli::CellSampledLines(shape, size);
    // Per board, as each board's refresh thread keeps its own.
    std::vector<std::vector<std::byte>> read(kBoards, std::vector<std::byte>(kFrameBytes));
    std::vector<orvik::cli::MonitorPicture> pictures(kBoards);
    std::vector<orvik::cli::CellScopes> scopes(kBoards);
    orvik::cli::TraceImage waveform;
    orvik::cli::TraceImage vectorscope;
    // Returns false at the first failed transfer or decode. Every board draws into the same
    // waveform and vectorscope images, so after a refresh they hold the last board's scopes.
    const auto refresh = [&](int board) {
      // The lines the cell shows, one transfer a line, as the monitor reads a cell's board.
      for (const std::uint32_t line : lines) {
        if (!cards[board]->DmaTransfer(kReadDmaEngine, true, 0,
                                       read[board].data() + line * kLineBytes,
                                       static_cast<std::uint32_t>(line * kLineBytes),
                                       static_cast<std::uint32_t>(kLineBytes), true)) {
          return false;
        }
      }
      if (!orvik::cli::DecodeCell(read[board], kStandard1080, kFormat10BitYCbCr, shape, size, true,
                                  pictures[board], scopes[board])) {
        return false;
      }
      orvik::cli::DrawCellWaveform(scopes[board].waveform, waveform);
      orvik::cli::DrawCellVectorscope(scopes[board].vectorscope, vectorscope);
      return true;
    };
    std::vector<double> refreshMs;
    int which = 0;
    for (auto _ : state) {
      // A new frame on every board, put there outside the timing, as a player would.
      which ^= 1;
      for (sim::BoardView& view : views) {
        std::memcpy(view.MutableFrameMemory().data(), frames[which].data(), kFrameBytes);
      }
      const double start = ProcessMilliseconds();
      bool done = true;
      // `refresh(board)` is evaluated first, so every board refreshes even after one fails, and
      // the failure is reported only after the timing.
      for (int board = 0; board < kBoards; ++board) done = refresh(board) && done;
      refreshMs.push_back(ProcessMilliseconds() - start);
      if (!done) {
        state.SkipWithError("a board's frame could not be read or shown");
        return;
      }
      benchmark::DoNotOptimize(pictures.front().rgb.data());
    }
    // The median over the fixed iterations.
    ProcessorMsPerRefresh() = Median(std::move(refreshMs));
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace

void RegisterMonitorGridBenchmark() {
  // A fixed iteration count, so every run times the same number of refreshes.
  benchmark::RegisterBenchmark(kName, RunGrid)
      ->Iterations(kRefreshes)
      ->Unit(benchmark::kMillisecond);
}

void PrintMonitorGridSummary() {
  std::printf(
      "\nMonitor grid: one refresh of eight 1080-line boards with scopes, each read from its "
      "simulated board and shown at its cell's size, processor ms (median refresh)\n");
  if (const std::optional<double> ms = ProcessorMsPerRefresh()) {
    std::printf("  %.3f ms, against the %.3f ms of a 25 fps frame\n", *ms, k25FpsIntervalMs);
    // For example, a 10 ms refresh prints a ratio of 10 / 40 = 0.25.
    std::printf("monitor-grid-8 ratio-to-interval %.2f\n", *ms / k25FpsIntervalMs);
  } else {
    std::printf("monitor-grid-8 ratio-to-interval not-run\n");
  }
}

}  // namespace orvik::bench
