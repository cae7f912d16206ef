// The monitor's scopes against test patterns drawn on the simulated board by `orvik-card pattern`:
// the frame on output is read from the board's own frame memory and registers, and the waveform
// and vectorscope computed from it are checked against the bars' and the ramp's levels worked out
// here from the matrix formulas and the published colour-bar code values.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "build_tree_paths.h"
#include "monitor/grid_cell.h"
#include "monitor/pane_layout.h"
#include "monitor/scopes.h"
#include "monitor_picture.h"
#include "process_runner.h"
#include "services_test_support.h"
#include "sim/sim_control.h"

namespace {

using orvik::cli::CodePoint;
using orvik::cli::ColourBarTargets;
using orvik::cli::ComputeScopes;
using orvik::cli::InTargetBox;
using orvik::cli::Scopes;
using orvik::cli::VectorscopeSpots;
using orvik::cli::YCbCrMatrix;
using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using orvik::test::ProcessResult;
using orvik::test::RunProcess;

ProcessResult OrvikCard(const std::vector<std::string>& args) {
  return RunProcess(ORVIK_CARD_BINARY, args);
}

// The default rig's board keeps 8 MiB frames at geometries 0 to 7.
constexpr int kBoardType = 4;
constexpr std::size_t kFrameBytes = 0x800000;
constexpr std::uint32_t kVideoRegister = 0;
constexpr std::uint32_t kChannel1OutputFrame = 3;

constexpr int kPattern100Bars = 0;
constexpr int kPattern75Bars = 1;
constexpr int kPatternRamp = 2;

// A video format and the raster of its frames in a frame-buffer format, as the card lays it out.
struct Raster {
  const char* name;
  std::uint32_t videoFormat;  // for `orvik-card format`
  std::uint32_t frameBufferFormat;
  YCbCrMatrix matrix;
  RasterShape shape;  // lines, pixels, words a line, first active line
  std::uint32_t pictureLines;
  int lumaTolerance;  // code values the format's own rounding allows
};

constexpr Raster kRasters[] = {
    {"1080i 10-bit YCbCr", 2, 0, YCbCrMatrix::Bt709, {1080, 1920, 1280, 0}, 1080, 1},
    {"525i 10-bit YCbCr", 32, 0, YCbCrMatrix::Bt601, {486, 720, 480, 0}, 486, 1},
    {"1080i 8-bit YCbCr", 2, 1, YCbCrMatrix::Bt709, {1080, 1920, 960, 0}, 1080, 4},
    {"1080i 8-bit BGRA", 2, 2, YCbCrMatrix::Bt709, {1080, 1920, 1920, 0}, 1080, 6},
    {"625i 10-bit RGB", 33, 4, YCbCrMatrix::Bt601, {576, 720, 720, 0}, 576, 6},
};

// Published 10-bit Cb, Cr of the colour bars, yellow, cyan, green, magenta, red, blue.
struct PublishedBars {
  YCbCrMatrix matrix;
  double level;
  std::array<CodePoint, 6> chroma;
};
constexpr PublishedBars kPublishedBars[] = {
    {YCbCrMatrix::Bt709,
     1.0,
     {{{64, 553}, {615, 64}, {167, 105}, {857, 919}, {409, 960}, {960, 471}}}},
    {YCbCrMatrix::Bt709,
     0.75,
     {{{176, 543}, {589, 176}, {253, 207}, {771, 817}, {435, 848}, {848, 481}}}},
    {YCbCrMatrix::Bt601,
     1.0,
     {{{64, 585}, {663, 64}, {215, 137}, {809, 887}, {361, 960}, {960, 439}}}},
    {YCbCrMatrix::Bt601,
     0.75,
     {{{176, 567}, {625, 176}, {289, 231}, {735, 793}, {399, 848}, {848, 457}}}},
};

// Y of a bar colour at `level`, from the matrix's luma weights.
double BarLuma(YCbCrMatrix matrix, double level, int r, int g, int b) {
  const double kr = matrix == YCbCrMatrix::Bt601 ? 0.299 : 0.2126;
  const double kb = matrix == YCbCrMatrix::Bt601 ? 0.114 : 0.0722;
  return 64 + 876 * level * (kr * r + (1 - kr - kb) * g + kb * b);
}

// The bars left to right: white (always full), the six colours at the pattern's level, black.
std::array<double, 8> BarLumas(YCbCrMatrix matrix, double level) {
  constexpr int kColours[6][3] = {{1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}};
  std::array<double, 8> lumas{BarLuma(matrix, 1.0, 1, 1, 1)};
  for (int i = 0; i < 6; ++i) {
    lumas[i + 1] = BarLuma(matrix, level, kColours[i][0], kColours[i][1], kColours[i][2]);
  }
  lumas[7] = 64;
  return lumas;
}

// Runs of columns whose luma is the same on every line and from column to column.
struct FlatStep {
  std::uint32_t first;
  std::uint32_t width;
  std::uint32_t code;
};
std::vector<FlatStep> FlatSteps(const orvik::cli::Waveform& waveform, std::uint32_t minWidth,
                                int tolerance) {
  std::vector<FlatStep> steps;
  std::uint32_t x = 0;
  while (x < waveform.columns) {
    const auto& start = waveform.column[x];
    std::uint32_t end = x;
    while (end < waveform.columns &&
           waveform.column[end].highest - waveform.column[end].lowest <= tolerance &&
           std::abs(static_cast<int>(waveform.column[end].lowest) -
                    static_cast<int>(start.lowest)) <= tolerance) {
      ++end;
    }
    if (end - x >= minWidth) steps.push_back({x, end - x, start.lowest});
    x = std::max(end, x + 1);
  }
  return steps;
}

class MonitorScopes : public orvik::test::IsolatedServices {
 protected:
  void SetUp() override {
    IsolatedServices::SetUp();
    board_ = BoardView::Attach(kBoardType, 0);
    ASSERT_TRUE(board_.has_value());
  }

  // Sets the video format, draws the pattern, and computes the scopes of the frame the board
  // then puts out, read from its frame memory.
  Scopes DrawAndMeasure(const Raster& raster, int pattern) {
    const ProcessResult format =
        OrvikCard({"format", std::to_string(raster.videoFormat), "--force"});
    EXPECT_EQ(format.exitCode, 0) << format.err;
    const ProcessResult drawn = OrvikCard({"pattern", std::to_string(pattern), "--format",
                                           std::to_string(raster.frameBufferFormat), "--force"});
    EXPECT_EQ(drawn.exitCode, 0) << drawn.err;
    const std::uint32_t standard = (board_->Register(kVideoRegister) >> 7) & 0x7;
    const std::uint32_t frame = board_->Register(kChannel1OutputFrame);
    const std::span<const std::byte> memory =
        board_->FrameMemory().subspan(std::size_t{frame} * kFrameBytes, kFrameBytes);
    Scopes scopes;
    EXPECT_TRUE(ComputeScopes(memory, standard, raster.frameBufferFormat, raster.shape, scopes));
    return scopes;
  }

  ScopedTestRig rig_;
  std::optional<BoardView> board_;
};

// The targets the vectorscope is read against sit where the published bar values put them.
TEST(ColourBarTargets, SitWhereThePublishedBarValuesPutThem) {
  for (const PublishedBars& bars : kPublishedBars) {
    SCOPED_TRACE(std::to_string(bars.level) +
                 (bars.matrix == YCbCrMatrix::Bt601 ? " BT.601" : " BT.709"));
    const auto targets = ColourBarTargets(bars.matrix, bars.level);
    for (std::size_t i = 0; i < targets.size(); ++i) {
      SCOPED_TRACE(std::string(targets[i].name));
      EXPECT_NEAR(targets[i].point.cb, bars.chroma[i].cb, 1.0);
      EXPECT_NEAR(targets[i].point.cr, bars.chroma[i].cr, 1.0);
    }
  }
}

// Colour bars, 100% and 75% (100% only in the R, G, B formats), in every monitor format: eight flat
// waveform steps (white, the six colours, black) at the bars' Y, in order, and every colour landing
// in its own target box of the pattern's level and in none of the other level's.
TEST_F(MonitorScopes, ColourBarsGiveFlatStepsAndPointsInTheirTargetBoxes) {
  for (const Raster& raster : kRasters) {
    for (const int pattern : {kPattern100Bars, kPattern75Bars}) {
      // The R, G, B patterns carry the generator's own 8- and 10-bit values, a few levels off the
      // 75% bars' (red 198 for 191): only the 100% bars, all 0 or full, are exact there.
      if (pattern == kPattern75Bars && raster.frameBufferFormat >= 2) continue;
      const double level = pattern == kPattern100Bars ? 1.0 : 0.75;
      SCOPED_TRACE(std::string(raster.name) + ", bars " + std::to_string(level));
      const Scopes scopes = DrawAndMeasure(raster, pattern);
      ASSERT_EQ(scopes.waveform.columns, raster.shape.pixelsPerLine);
      ASSERT_EQ(scopes.waveform.lines, raster.pictureLines);
      EXPECT_EQ(scopes.matrix, raster.matrix);

      const std::uint32_t barWidth = raster.shape.pixelsPerLine / 8;
      const std::vector<FlatStep> steps =
          FlatSteps(scopes.waveform, barWidth / 2, raster.lumaTolerance);
      const std::array<double, 8> lumas = BarLumas(raster.matrix, level);
      ASSERT_EQ(steps.size(), lumas.size());
      for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_NEAR(steps[i].code, lumas[i], raster.lumaTolerance + 0.5) << "step " << i;
        // Each step covers the middle of its bar.
        const std::uint32_t middle = static_cast<std::uint32_t>(i) * barWidth + barWidth / 2;
        EXPECT_LE(steps[i].first, middle) << "step " << i;
        EXPECT_GT(steps[i].first + steps[i].width, middle) << "step " << i;
      }

      const auto targets = ColourBarTargets(raster.matrix, level);
      const auto others = ColourBarTargets(raster.matrix, level == 1.0 ? 0.75 : 1.0);
      // Every bar holds an eighth of the picture; the edges between bars much less.
      const auto spots = VectorscopeSpots(scopes.vectorscope, 0.05);
      for (const auto& target : targets) {
        EXPECT_TRUE(std::any_of(spots.begin(), spots.end(),
                                [&](const auto& spot) { return InTargetBox(target, spot.point); }))
            << target.name << " has no point in its box";
      }
      for (const auto& spot : spots) {
        const bool neutral =
            std::abs(spot.point.cb - 512) <= 4 && std::abs(spot.point.cr - 512) <= 4;
        const bool inTarget = std::any_of(targets.begin(), targets.end(), [&](const auto& t) {
          return InTargetBox(t, spot.point);
        });
        const bool inOther = std::any_of(others.begin(), others.end(),
                                         [&](const auto& t) { return InTargetBox(t, spot.point); });
        EXPECT_TRUE(neutral || inTarget) << "point at " << spot.point.cb << ", " << spot.point.cr;
        EXPECT_FALSE(inOther) << "point at " << spot.point.cb << ", " << spot.point.cr;
      }
    }
  }
}

// The cells of the monitor's grid (two, four and eight boards in the 1280x720 window, with the
// scopes) measure a frame at their own size: for 100% and 75% colour bars, each of the eight bars
// (white, the six colours, black) sits in the cell's waveform at the very level the single view
// measures for it, and lights the trace row of that level; every vectorscope point of weight lies
// in a target box of the bars' level (or at neutral, for white and black), and every target has
// one.
TEST_F(MonitorScopes, GridCellsKeepEveryBarStepAndPointInItsTargetBox) {
  // Two lines of overlay text, as the window's default font draws them.
  constexpr int kOverlayHeight = 2 * 17 + 6;
  for (const int boards : {2, 4, 8}) {
    const orvik::cli::PaneRect pane = orvik::cli::GridPaneSize(boards, 1280, 720, kOverlayHeight,
                                                               /*scopes=*/true);
    for (const Raster& raster : kRasters) {
      for (const int pattern : {kPattern100Bars, kPattern75Bars}) {
        // As above: the R, G, B patterns' 75% bars are the generator's own levels.
        if (pattern == kPattern75Bars && raster.frameBufferFormat >= 2) continue;
        const double level = pattern == kPattern100Bars ? 1.0 : 0.75;
        SCOPED_TRACE(std::to_string(boards) + " boards, " + raster.name + ", bars " +
                     std::to_string(level));
        const double aspect = raster.shape.pixelsPerLine == 1920 ? 16.0 / 9.0 : 4.0 / 3.0;
        const orvik::cli::CellSize size = orvik::cli::CellSizeOf(
            orvik::cli::LayOutPane(pane.width, pane.height, kOverlayHeight, true, aspect));
        ASSERT_GT(size.waveformWidth, 0u);
        ASSERT_GT(size.waveformHeight, 0u);
        ASSERT_GT(size.vectorscopeSide, 0u);

        const Scopes single = DrawAndMeasure(raster, pattern);
        const std::uint32_t barWidth = raster.shape.pixelsPerLine / 8;
        const std::vector<FlatStep> steps =
            FlatSteps(single.waveform, barWidth / 2, raster.lumaTolerance);
        ASSERT_EQ(steps.size(), 8u);

        const std::uint32_t frame = board_->Register(kChannel1OutputFrame);
        const std::span<const std::byte> memory =
            board_->FrameMemory().subspan(std::size_t{frame} * kFrameBytes, kFrameBytes);
        const std::uint32_t standard = (board_->Register(kVideoRegister) >> 7) & 0x7;
        orvik::cli::MonitorPicture picture;
        orvik::cli::CellScopes cell;
        ASSERT_TRUE(orvik::cli::DecodeCell(memory, standard, raster.frameBufferFormat, raster.shape,
                                           size, true, picture, cell));
        const orvik::cli::CellWaveform& waveform = cell.waveform;
        ASSERT_EQ(waveform.columns, size.waveformWidth);
        ASSERT_EQ(waveform.rows, size.waveformHeight);

        for (std::size_t i = 0; i < steps.size(); ++i) {
          // The cell column over the middle of the bar: every picture column it takes is in it.
          const std::uint32_t middle = static_cast<std::uint32_t>(i) * barWidth + barWidth / 2;
          const std::uint32_t column = middle * waveform.columns / raster.shape.pixelsPerLine;
          const int code = static_cast<int>(steps[i].code);
          EXPECT_NEAR(waveform.lowest[column], code, raster.lumaTolerance) << "bar " << i;
          EXPECT_NEAR(waveform.highest[column], code, raster.lumaTolerance) << "bar " << i;
          const std::uint32_t row = waveform.RowOfCode(waveform.lowest[column]);
          EXPECT_GT(waveform.density[std::size_t{row} * waveform.columns + column], 0u)
              << "bar " << i << " lights no trace pixel";
        }

        const auto targets = ColourBarTargets(raster.matrix, level);
        const auto spots = orvik::cli::CellVectorscopeSpots(cell.vectorscope, 0.05);
        // Half a cell of the cell's own vectorscope, on both axes.
        const double halfCell = 512.0 / cell.vectorscope.side;
        for (const auto& target : targets) {
          EXPECT_TRUE(
              std::any_of(spots.begin(), spots.end(),
                          [&](const auto& spot) { return InTargetBox(target, spot.point); }))
              << target.name << " has no point in its box";
        }
        for (const auto& spot : spots) {
          const bool neutral = std::abs(spot.point.cb - 512) <= halfCell + 4 &&
                               std::abs(spot.point.cr - 512) <= halfCell + 4;
          const bool inTarget = std::any_of(targets.begin(), targets.end(), [&](const auto& t) {
            return InTargetBox(t, spot.point);
          });
          EXPECT_TRUE(neutral || inTarget) << "point at " << spot.point.cb << ", " << spot.point.cr;
        }
      }
    }
  }
}

// A cell's picture is every n-th pixel of every n-th line of what the full decode makes, byte for
// byte, in every monitor format and either way up, whatever the frame holds.
TEST(DecodeCell, PicksExactlyTheFullDecodesPixels) {
  struct Case {
    std::uint32_t format;
    std::uint32_t standard;
    RasterShape shape;
  };
  const Case kCases[] = {{0, 0, {1080, 1920, 1280, 0}},
                         {1, 3, {576, 720, 360, 0}},
                         {2, 0, {1080, 1920, 1920, 0}},
                         {4, 2, {486, 720, 720, 0}}};
  const orvik::cli::CellSize size{317, 177, 0, 0, 0};
  std::mt19937 random(11);
  for (const Case& c : kCases) {
    for (const bool bottomUp : {false, true}) {
      SCOPED_TRACE("format " + std::to_string(c.format) + (bottomUp ? ", bottom up" : ""));
      std::vector<std::byte> frame(std::size_t{c.shape.lines} * c.shape.wordsPerLine * 4);
      for (std::byte& b : frame) b = static_cast<std::byte>(random());
      const auto full = orvik::cli::DecodeMonitorPicture(frame, c.standard, c.format, c.shape);
      ASSERT_TRUE(full.has_value());
      orvik::cli::MonitorPicture cell;
      orvik::cli::CellScopes scopes;
      ASSERT_TRUE(orvik::cli::DecodeCell(frame, c.standard, c.format, c.shape, size, false, cell,
                                         scopes, bottomUp));
      ASSERT_EQ(cell.width, std::min(size.pictureWidth, c.shape.pixelsPerLine));
      ASSERT_EQ(cell.height, std::min(size.pictureHeight, c.shape.lines));
      const std::vector<std::uint32_t> lines =
          orvik::cli::CellSampledLines(c.shape, size, bottomUp);
      int mismatches = 0;
      for (std::uint32_t row = 0; row < cell.height; ++row) {
        // The line shown at that row, counted from the top; the full decode (of the frame as
        // stored, no VANC here) has the line itself at row `lines[row]`.
        const std::uint32_t shownRow = bottomUp ? c.shape.lines - 1 - lines[row] : lines[row];
        EXPECT_EQ(shownRow, (2 * row + 1) * c.shape.lines / (2 * cell.height));
        for (std::uint32_t x = 0; x < cell.width; ++x) {
          const std::uint32_t column = (2 * x + 1) * c.shape.pixelsPerLine / (2 * cell.width);
          for (std::size_t k = 0; k < 3; ++k) {
            mismatches += cell.rgb[(std::size_t{row} * cell.width + x) * 3 + k] !=
                          full->rgb[(std::size_t{lines[row]} * full->width + column) * 3 + k];
          }
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
}

// A ramp from black to white across the line: a diagonal, each column flat and on the line from
// 64 at the left to 940 at the right.
TEST_F(MonitorScopes, RampGivesADiagonalWaveform) {
  for (const Raster& raster : {kRasters[0], kRasters[1]}) {
    SCOPED_TRACE(raster.name);
    const Scopes scopes = DrawAndMeasure(raster, kPatternRamp);
    const auto& waveform = scopes.waveform;
    ASSERT_EQ(waveform.columns, raster.shape.pixelsPerLine);
    const double last = waveform.columns - 1;
    int worst = 0;
    for (std::uint32_t x = 0; x < waveform.columns; ++x) {
      const double expected = 64 + 876.0 * x / last;
      worst = std::max(worst, waveform.column[x].highest - waveform.column[x].lowest);
      ASSERT_NEAR(waveform.Mean(x), expected, 1.0) << "column " << x;
      if (x > 0) {
        ASSERT_GE(waveform.Mean(x), waveform.Mean(x - 1)) << "column " << x;
      }
    }
    EXPECT_EQ(worst, 0) << "a ramp column is the same on every line";
    EXPECT_NEAR(waveform.Mean(0), 64, 1);
    EXPECT_NEAR(waveform.Mean(waveform.columns - 1), 940, 1);
  }
}

// A frame the board does not hold as a picture gives no scopes.
TEST(ComputeScopes, RefusesFramesWithoutAPicture) {
  std::vector<std::byte> frame(std::size_t{1080} * 1280 * 4);
  const RasterShape shape{1080, 1920, 1280, 0};
  Scopes scopes;
  EXPECT_FALSE(ComputeScopes(frame, 0, 3, shape, scopes)) << "format 3 is not a monitor format";
  EXPECT_FALSE(ComputeScopes(std::span(frame).first(frame.size() - 4), 0, 0, shape, scopes))
      << "a frame a word short";
  EXPECT_FALSE(ComputeScopes(frame, 0, 0, RasterShape{1080, 1920, 100, 0}, scopes))
      << "lines too short for their pixels";
  EXPECT_TRUE(scopes.waveform.column.empty());
  EXPECT_TRUE(ComputeScopes(frame, 0, 0, shape, scopes));
}

// The one pass of picture and scopes refuses the same frames, in 4:2:2 and R, G, B formats alike,
// leaving the picture of the last frame it decoded and no scopes.
TEST(DecodePictureWithScopes, RefusesFramesWithoutAPictureAndKeepsTheLastPicture) {
  struct Refused {
    const char* why;
    std::uint32_t format;
    std::size_t frameBytes;
    RasterShape shape;
  };
  constexpr std::size_t kRgbFrameBytes = std::size_t{1080} * 1920 * 4;
  const Refused kRefused[] = {
      {"format 3 is not a monitor format", 3, kRgbFrameBytes, {1080, 1920, 1920, 0}},
      {"a 4:2:2 frame a word short", 0, kRgbFrameBytes / 1920 * 1280 - 4, {1080, 1920, 1280, 0}},
      {"4:2:2 lines too short for their pixels", 1, kRgbFrameBytes, {1080, 1920, 100, 0}},
      {"an R, G, B frame a word short", 2, kRgbFrameBytes - 4, {1080, 1920, 1920, 0}},
      {"no picture lines", 0, kRgbFrameBytes, {20, 1920, 1280, 20}},
  };
  std::vector<std::byte> frame(kRgbFrameBytes, std::byte{0x40});
  orvik::cli::MonitorPicture picture;
  Scopes scopes;
  ASSERT_TRUE(
      orvik::cli::DecodePictureWithScopes(frame, 0, 2, RasterShape{4, 8, 8, 0}, picture, scopes));
  const std::vector<std::uint8_t> lastPicture = picture.rgb;
  ASSERT_EQ(lastPicture.size(), std::size_t{4} * 8 * 3);
  for (const Refused& refused : kRefused) {
    SCOPED_TRACE(refused.why);
    EXPECT_FALSE(orvik::cli::DecodePictureWithScopes(std::span(frame).first(refused.frameBytes), 0,
                                                     refused.format, refused.shape, picture,
                                                     scopes));
    EXPECT_EQ(picture.width, 8u);
    EXPECT_EQ(picture.rgb, lastPicture);
    EXPECT_TRUE(scopes.waveform.column.empty());
    EXPECT_TRUE(scopes.vectorscope.cells.empty());
  }
}

// The monitor's decoder works per frame from tables; every pixel must still be what the
// studio-range formula gives, rounded half away from zero, for every code combination it meets.
TEST(DecodeMonitorPicture, EveryPixelIsTheStudioFormulaRounded) {
  struct Case {
    std::uint32_t standard;
    YCbCrMatrix matrix;
  };
  for (const Case c : {Case{0, YCbCrMatrix::Bt709}, Case{3, YCbCrMatrix::Bt601}}) {
    const RasterShape shape{64, 1920, 1280, 0};
    std::vector<std::uint32_t> words(std::size_t{shape.lines} * shape.wordsPerLine);
    std::mt19937 random(c.standard + 7);
    for (std::uint32_t& word : words) word = random() & 0x3FFFFFFF;
    std::vector<std::byte> frame(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
      for (std::size_t b = 0; b < 4; ++b)
        frame[4 * i + b] = static_cast<std::byte>(words[i] >> (8 * b));
    }
    const auto picture = orvik::cli::DecodeMonitorPicture(frame, c.standard, 0, shape);
    ASSERT_TRUE(picture.has_value());
    const double kr = c.matrix == YCbCrMatrix::Bt601 ? 0.299 : 0.2126;
    const double kb = c.matrix == YCbCrMatrix::Bt601 ? 0.114 : 0.0722;
    const auto byte = [](double unit) { return std::clamp(std::lround(unit * 255.0), 0L, 255L); };
    int mismatches = 0;
    for (std::uint32_t row = 0; row < shape.lines; ++row) {
      for (std::uint32_t x = 0; x < shape.pixelsPerLine; ++x) {
        const auto component = [&](std::size_t index) {
          const std::uint32_t word = words[row * shape.wordsPerLine + index / 3];
          return (word >> (index % 3 * 10)) & 0x3FF;
        };
        const std::size_t pair = x / 2 * 4;
        const double y = (component(pair + 1 + (x % 2) * 2) - 64.0) / 876.0;
        const double pb = (component(pair) - 512.0) / 896.0;
        const double pr = (component(pair + 2) - 512.0) / 896.0;
        const double red = y + 2.0 * (1.0 - kr) * pr;
        const double blue = y + 2.0 * (1.0 - kb) * pb;
        const double green = (y - kr * red - kb * blue) / (1.0 - kr - kb);
        const std::size_t at = (std::size_t{row} * shape.pixelsPerLine + x) * 3;
        mismatches += picture->rgb[at] != byte(red) || picture->rgb[at + 1] != byte(green) ||
                      picture->rgb[at + 2] != byte(blue);
      }
    }
    EXPECT_EQ(mismatches, 0) << "standard " << c.standard;
  }
}

}  // namespace
