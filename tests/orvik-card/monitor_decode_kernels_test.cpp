// The monitor decodes a frame and measures its scopes with per-line kernels that read the card's
// words directly and take shortcuts (tables, fixed point, folded columns). Here a plain decoder
// written pixel by pixel from the frame layout and the studio-range formulas must give the same
// picture bytes and the same scope data, on test patterns drawn on the simulated board in every
// frame-buffer format the monitor shows, and on random frames of awkward widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "build_tree_paths.h"
#include "cpu_dispatch.h"
#include "monitor/scopes.h"
#include "monitor_picture.h"
#include "process_runner.h"
#include "services_test_support.h"
#include "sim/sim_control.h"

namespace {

using orvik::cli::ComputeScopes;
using orvik::cli::DecodeMonitorPicture;
using orvik::cli::MonitorPicture;
using orvik::cli::Scopes;
using orvik::conversion::ConversionKernels;
using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using orvik::test::ProcessResult;
using orvik::test::RunProcess;

constexpr std::uint32_t kFormats[] = {0, 1, 2, 4};

// ---- the plain decoder ----

struct Weights {
  double kr, kb;
};
Weights WeightsOfStandard(std::uint32_t standard) {
  // 525 and 625 lines: BT.601; every other standard BT.709.
  return standard == 2 || standard == 3 ? Weights{0.299, 0.114} : Weights{0.2126, 0.0722};
}

std::uint32_t WordAt(std::span<const std::byte> line, std::size_t word) {
  std::uint32_t value = 0;
  for (std::size_t b = 0; b < 4; ++b) {
    value |= std::to_integer<std::uint32_t>(line[4 * word + b]) << (8 * b);
  }
  return value;
}

// Component i of a 4:2:2 line (Cb0, Y0, Cr0, Y1, Cb2, ...) on the 10-bit scale.
std::uint32_t Component(std::span<const std::byte> line, std::uint32_t format, std::size_t i) {
  if (format == 0) return (WordAt(line, i / 3) >> (10 * (i % 3))) & 0x3FF;
  return std::to_integer<std::uint32_t>(line[i]) << 2;
}

struct Codes {
  std::uint32_t y, cb, cr;
};

// A pixel's Y, Cb, Cr: 4:2:2 pixels take their pair's chroma.
Codes YCbCrPixel(std::span<const std::byte> line, std::uint32_t format, std::uint32_t x) {
  const std::size_t pair = std::size_t{x} / 2 * 4;
  return {Component(line, format, pair + 1 + (x % 2) * 2), Component(line, format, pair),
          Component(line, format, pair + 2)};
}

// R, G, B of a full-range pixel, each 0 to 1.
std::array<double, 3> RgbPixel(std::span<const std::byte> line, std::uint32_t format,
                               std::uint32_t x) {
  const std::uint32_t word = WordAt(line, x);
  if (format == 2) {
    return {((word >> 16) & 0xFF) / 255.0, ((word >> 8) & 0xFF) / 255.0, (word & 0xFF) / 255.0};
  }
  return {(word & 0x3FF) / 1023.0, ((word >> 10) & 0x3FF) / 1023.0,
          ((word >> 20) & 0x3FF) / 1023.0};
}

std::uint8_t ByteOfUnit(double unit) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(unit * 255.0), 0L, 255L));
}

// Rounded half up, clamped to 0-1023.
std::uint32_t CodeOf(double code) {
  const double clamped = std::clamp(code, 0.0, 1023.0);
  const auto whole = static_cast<std::uint32_t>(clamped);
  return whole + (clamped - whole >= 0.5 ? 1u : 0u);
}

// Studio-range code values of a full-range colour, with the matrix of the standard.
Codes CodesOfRgb(const std::array<double, 3>& rgb, Weights k) {
  const double luma = k.kr * rgb[0] + (1.0 - k.kr - k.kb) * rgb[1] + k.kb * rgb[2];
  return {CodeOf(64 + 876.0 * luma), CodeOf(512 + 896.0 * (rgb[2] - luma) / (2.0 * (1.0 - k.kb))),
          CodeOf(512 + 896.0 * (rgb[0] - luma) / (2.0 * (1.0 - k.kr)))};
}

std::array<std::uint8_t, 3> ShownPixel(std::span<const std::byte> line, std::uint32_t format,
                                       std::uint32_t x, Weights k) {
  if (format == 2) {
    const std::uint32_t word = WordAt(line, x);
    return {static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word)};
  }
  if (format == 4) {
    const std::uint32_t word = WordAt(line, x);
    return {static_cast<std::uint8_t>((word & 0x3FF) >> 2),
            static_cast<std::uint8_t>(((word >> 10) & 0x3FF) >> 2),
            static_cast<std::uint8_t>(((word >> 20) & 0x3FF) >> 2)};
  }
  const Codes c = YCbCrPixel(line, format, x);
  const double y = (c.y - 64.0) / 876.0;
  const double red = y + 2.0 * (1.0 - k.kr) * ((c.cr - 512.0) / 896.0);
  const double blue = y + 2.0 * (1.0 - k.kb) * ((c.cb - 512.0) / 896.0);
  const double green = (y - k.kr * red - k.kb * blue) / (1.0 - k.kr - k.kb);
  return {ByteOfUnit(red), ByteOfUnit(green), ByteOfUnit(blue)};
}

struct PlainResult {
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint16_t> lowest, highest;
  std::vector<std::uint32_t> sum;
  std::vector<std::uint16_t> density;  // [cell × columns + x]
  std::vector<std::uint32_t> cells;    // [cr cell × 256 + cb cell]
  std::uint64_t samples = 0;
};

// Every line of the raster from the first active one.
PlainResult PlainDecode(std::span<const std::byte> frame, std::uint32_t standard,
                        std::uint32_t format, const RasterShape& shape) {
  const Weights k = WeightsOfStandard(standard);
  const std::uint32_t width = shape.pixelsPerLine;
  PlainResult plain;
  plain.lowest.assign(width, 1023);
  plain.highest.assign(width, 0);
  plain.sum.assign(width, 0);
  plain.density.assign(std::size_t{width} * 256, 0);
  plain.cells.assign(256 * 256, 0);
  for (std::uint32_t row = shape.firstActiveLine; row < shape.lines; ++row) {
    const std::span<const std::byte> line = frame.subspan(std::size_t{row} * shape.wordsPerLine * 4,
                                                          std::size_t{shape.wordsPerLine} * 4);
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto shown = ShownPixel(line, format, x, k);
      plain.rgb.insert(plain.rgb.end(), shown.begin(), shown.end());
      const bool fourTwoTwo = format == 0 || format == 1;
      const Codes c =
          fourTwoTwo ? YCbCrPixel(line, format, x) : CodesOfRgb(RgbPixel(line, format, x), k);
      plain.lowest[x] = std::min<std::uint16_t>(plain.lowest[x], static_cast<std::uint16_t>(c.y));
      plain.highest[x] = std::max<std::uint16_t>(plain.highest[x], static_cast<std::uint16_t>(c.y));
      plain.sum[x] += c.y;
      ++plain.density[std::size_t{c.y / 4} * width + x];
      // One chroma sample a pixel pair in 4:2:2, one a pixel otherwise.
      if (!fourTwoTwo || x % 2 == 0) {
        ++plain.cells[std::size_t{c.cr / 4} * 256 + c.cb / 4];
        ++plain.samples;
      }
    }
  }
  return plain;
}

void ExpectPictureAsPlain(const PlainResult& plain, const RasterShape& shape,
                          const MonitorPicture& picture) {
  ASSERT_EQ(picture.width, shape.pixelsPerLine);
  ASSERT_EQ(picture.height, shape.lines - shape.firstActiveLine);
  ASSERT_EQ(picture.rgb.size(), plain.rgb.size());
  const auto firstDifferent =
      std::mismatch(picture.rgb.begin(), picture.rgb.end(), plain.rgb.begin()).first;
  EXPECT_EQ(firstDifferent, picture.rgb.end())
      << "picture byte " << (firstDifferent - picture.rgb.begin()) << " (pixel "
      << (firstDifferent - picture.rgb.begin()) / 3 << ") differs";
}

void ExpectScopesAsPlain(const PlainResult& plain, const RasterShape& shape, const Scopes& scopes) {
  const auto& waveform = scopes.waveform;
  ASSERT_EQ(waveform.columns, shape.pixelsPerLine);
  ASSERT_EQ(waveform.lines, shape.lines - shape.firstActiveLine);
  ASSERT_EQ(waveform.column.size(), shape.pixelsPerLine);
  int columnMismatches = 0;
  for (std::uint32_t x = 0; x < waveform.columns; ++x) {
    columnMismatches += waveform.column[x].lowest != plain.lowest[x] ||
                        waveform.column[x].highest != plain.highest[x] ||
                        waveform.column[x].sum != plain.sum[x];
  }
  EXPECT_EQ(columnMismatches, 0) << "waveform columns differ";
  EXPECT_TRUE(waveform.density == plain.density) << "waveform density differs";
  EXPECT_TRUE(scopes.vectorscope.cells == plain.cells) << "vectorscope cells differ";
  EXPECT_EQ(scopes.vectorscope.samples, plain.samples);
}

// Compares the monitor's decode and scopes of `frame` (computed into `scopes`, which may hold an
// earlier frame's) with the plain decoder's: each on its own, then both in the one pass a monitor
// with scopes makes, into storage that held a frame already.
void ExpectSameAsPlain(std::span<const std::byte> frame, std::uint32_t standard,
                       std::uint32_t format, const RasterShape& shape, Scopes& scopes) {
  const PlainResult plain = PlainDecode(frame, standard, format, shape);
  std::optional<MonitorPicture> picture = DecodeMonitorPicture(frame, standard, format, shape);
  ASSERT_TRUE(picture.has_value());
  {
    SCOPED_TRACE("decode");
    ExpectPictureAsPlain(plain, shape, *picture);
  }
  ASSERT_TRUE(ComputeScopes(frame, standard, format, shape, scopes));
  {
    SCOPED_TRACE("scopes");
    ExpectScopesAsPlain(plain, shape, scopes);
  }

  std::fill(picture->rgb.begin(), picture->rgb.end(), std::uint8_t{0x5A});
  ASSERT_TRUE(
      orvik::cli::DecodePictureWithScopes(frame, standard, format, shape, *picture, scopes));
  SCOPED_TRACE("decode with scopes");
  ExpectPictureAsPlain(plain, shape, *picture);
  ExpectScopesAsPlain(plain, shape, scopes);
}

std::vector<std::byte> RandomFrame(std::size_t bytes, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::byte> frame(bytes);
  for (std::byte& b : frame) b = static_cast<std::byte>(random());
  return frame;
}

// Random bytes (so every code value, in and out of the studio range, and every 10-bit field) in
// shapes whose width leaves each remainder of the 4:2:2 word groups (six pixels in four words),
// odd widths included, and with lines longer than the picture needs. One Scopes throughout: its
// storage is reused from frame to frame, as the monitor reuses it.
TEST(MonitorDecodeKernels, RandomFramesOfEveryWidthRemainderMatchThePlainDecoder) {
  struct Shape {
    std::uint32_t pixels;
    std::uint32_t extraWords;
    std::uint32_t firstActiveLine;
  };
  constexpr Shape kShapes[] = {{1920, 0, 0}, {1921, 1, 2}, {1922, 0, 0}, {1923, 3, 1},
                               {1924, 0, 0}, {1925, 2, 0}, {7, 0, 0},    {1, 1, 0}};
  Scopes scopes;
  std::uint32_t seed = 1;
  for (const std::uint32_t format : kFormats) {
    for (const Shape& s : kShapes) {
      for (const std::uint32_t standard : {0u, 3u}) {
        SCOPED_TRACE("format " + std::to_string(format) + ", " + std::to_string(s.pixels) +
                     " pixels, standard " + std::to_string(standard));
        const std::uint32_t components = (s.pixels + 1) / 2 * 4;
        const std::uint32_t usedWords = format == 0   ? (components + 2) / 3
                                        : format == 1 ? (components + 3) / 4
                                                      : s.pixels;
        const RasterShape shape{24, s.pixels, usedWords + s.extraWords, s.firstActiveLine};
        const std::vector<std::byte> frame =
            RandomFrame(std::size_t{shape.lines} * shape.wordsPerLine * 4, seed++);
        ExpectSameAsPlain(frame, standard, format, shape, scopes);
      }
    }
  }
}

// Code values right at the rounding steps of the conversion to 8 bits: grey levels whose exact
// R, G, B land on a half (Y 210 is level 42.5), in lines of both 4:2:2 formats.
TEST(MonitorDecodeKernels, LevelsOnARoundingStepMatchThePlainDecoder) {
  for (const std::uint32_t format : {0u, 1u}) {
    SCOPED_TRACE("format " + std::to_string(format));
    constexpr std::uint32_t kPixels = 1024;
    const std::uint32_t wordsPerLine = format == 0 ? (kPixels * 2 + 2) / 3 : kPixels / 2;
    const RasterShape shape{2, kPixels, wordsPerLine, 0};
    std::vector<std::byte> frame(std::size_t{shape.lines} * wordsPerLine * 4);
    // Every Y code with neutral chroma, then every Y with each chroma code beside a neutral one.
    for (std::uint32_t row = 0; row < shape.lines; ++row) {
      std::vector<std::uint32_t> components(kPixels * 2);
      for (std::uint32_t x = 0; x < kPixels; ++x) {
        components[x * 2 + 1] = format == 0 ? x : (x & 0xFF) << 2;
        if (x % 2 == 0) {
          components[x * 2] = row == 0 ? 512 : (format == 0 ? 1023 - x : ((x * 7) & 0xFF) << 2);
          components[x * 2 + 2] = row == 0 ? 512 : (format == 0 ? x : ((x * 3) & 0xFF) << 2);
        }
      }
      std::byte* out = frame.data() + std::size_t{row} * wordsPerLine * 4;
      if (format == 0) {
        for (std::size_t w = 0; w < wordsPerLine; ++w) {
          std::uint32_t word = 0;
          for (std::size_t f = 0; f < 3 && 3 * w + f < components.size(); ++f) {
            word |= components[3 * w + f] << (10 * f);
          }
          for (std::size_t b = 0; b < 4; ++b)
            out[4 * w + b] = static_cast<std::byte>(word >> (8 * b));
        }
      } else {
        for (std::size_t i = 0; i < components.size(); ++i) {
          out[i] = static_cast<std::byte>(components[i] >> 2);
        }
      }
    }
    Scopes scopes;
    for (const std::uint32_t standard : {0u, 2u})
      ExpectSameAsPlain(frame, standard, format, shape, scopes);
  }
}

// Every colour of a lattice over the R, G, B cube (every 8-bit level on each axis, every fourth
// 10-bit one), every grey and every level of each channel alone: the code values of the scopes
// come from the conversion to studio range, with its rounding steps.
TEST(MonitorDecodeKernels, ColoursOfTheRgbCubeMatchThePlainDecoder) {
  for (const std::uint32_t format : {2u, 4u}) {
    SCOPED_TRACE("format " + std::to_string(format));
    const std::uint32_t maximum = format == 2 ? 0xFF : 0x3FF;
    const std::uint32_t step = format == 2 ? 1 : 4;
    std::vector<std::uint32_t> words;
    const auto add = [&](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
      words.push_back(format == 2 ? (b | g << 8 | r << 16 | 0xFFu << 24) : (r | g << 10 | b << 20));
    };
    for (std::uint32_t level = 0; level <= maximum; ++level) {
      add(level, level, level);
      add(level, 0, 0);
      add(0, level, 0);
      add(0, 0, level);
    }
    for (std::uint32_t r = 0; r <= maximum; r += step * 5) {
      for (std::uint32_t g = 0; g <= maximum; g += step * 3) {
        for (std::uint32_t b = 0; b <= maximum; b += step) add(r, g, b);
      }
    }
    constexpr std::uint32_t kPixels = 1920;
    words.resize((words.size() + kPixels - 1) / kPixels * kPixels);
    const RasterShape shape{static_cast<std::uint32_t>(words.size() / kPixels), kPixels, kPixels,
                            0};
    std::vector<std::byte> frame(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i) {
      for (std::size_t b = 0; b < 4; ++b)
        frame[4 * i + b] = static_cast<std::byte>(words[i] >> (8 * b));
    }
    Scopes scopes;
    for (const std::uint32_t standard : {0u, 2u})
      ExpectSameAsPlain(frame, standard, format, shape, scopes);
  }
}

// ---- every kernel set the processor runs ----

// The decoders of every conversion kernel set take whole blocks of a line and leave pixels near
// a rounding step to the table path; each set, the reference one included, must give the plain
// decoder's bytes.
class MonitorLineKernelSet : public ::testing::TestWithParam<const ConversionKernels*> {
 protected:
  void SetUp() override {
    if (!orvik::conversion::ProcessorRunsKernels(*GetParam())) {
      GTEST_SKIP() << "this processor cannot run the " << GetParam()->name << " kernels";
    }
    active_ = &orvik::conversion::ActiveConversionKernels();
    ASSERT_TRUE(orvik::conversion::UseConversionKernels(GetParam()->name));
    ASSERT_EQ(&orvik::conversion::ActiveConversionKernels(), GetParam());
  }
  void TearDown() override {
    if (active_ != nullptr) orvik::conversion::UseConversionKernels(active_->name);
  }

  const ConversionKernels* active_ = nullptr;
};

// A 4:2:2 frame in format 0 or 1 whose every line holds `components` (Cb0, Y0, Cr0, Y1, ...;
// 10-bit codes, of which format 1 keeps the upper eight bits), packed as the card stores them.
std::vector<std::byte> FourTwoTwoFrame(std::uint32_t format, const RasterShape& shape,
                                       const std::vector<std::uint32_t>& components) {
  std::vector<std::byte> frame(std::size_t{shape.lines} * shape.wordsPerLine * 4);
  for (std::uint32_t row = 0; row < shape.lines; ++row) {
    std::byte* out = frame.data() + std::size_t{row} * shape.wordsPerLine * 4;
    for (std::size_t i = 0; i < components.size(); ++i) {
      if (format == 1) {
        out[i] = static_cast<std::byte>(components[i] >> 2);
        continue;
      }
      const std::size_t at = i / 3 * 4;
      std::uint32_t word = WordAt(std::span(out, at + 4), i / 3);
      word |= (components[i] & 0x3FF) << (10 * (i % 3));
      for (std::size_t b = 0; b < 4; ++b) out[at + b] = static_cast<std::byte>(word >> (8 * b));
    }
  }
  return frame;
}

// Words (format 0) or bytes (format 1) of a line of `pixels`.
std::uint32_t WordsOfLine(std::uint32_t format, std::uint32_t pixels) {
  const std::uint32_t components = (pixels + 1) / 2 * 4;
  return format == 0 ? (components + 2) / 3 : (components + 3) / 4;
}

// Random bytes in widths just below, at and above whole blocks of 24 pixels (and none), so that
// the blocks, the rest of the line and where one ends and the other starts are all compared.
TEST_P(MonitorLineKernelSet, RandomLinesAroundWholeBlocksMatchThePlainDecoder) {
  constexpr std::uint32_t kWidths[] = {1, 23, 24, 25, 30, 47, 48, 49, 71, 72, 1920, 1926};
  Scopes scopes;
  std::uint32_t seed = 100;
  for (const std::uint32_t format : {0u, 1u}) {
    for (const std::uint32_t pixels : kWidths) {
      for (const std::uint32_t standard : {0u, 2u}) {
        SCOPED_TRACE("format " + std::to_string(format) + ", " + std::to_string(pixels) +
                     " pixels, standard " + std::to_string(standard));
        const RasterShape shape{9, pixels, WordsOfLine(format, pixels) + seed % 2, seed % 3};
        const std::vector<std::byte> frame =
            RandomFrame(std::size_t{shape.lines} * shape.wordsPerLine * 4, seed++);
        ExpectSameAsPlain(frame, standard, format, shape, scopes);
      }
    }
  }
}

// Lines of chosen code values, each in both formats and both matrices.
TEST_P(MonitorLineKernelSet, EdgeCodeValuesMatchThePlainDecoder) {
  struct Line {
    const char* name;
    std::vector<std::uint32_t> components;
  };
  std::vector<Line> lines;
  {
    // Every Y code with neutral chroma: the greys whose exact levels lie on a half (Y 210, 502,
    // 794) are left to the table path, their neighbours not.
    Line greys{"every Y, neutral chroma", {}};
    for (std::uint32_t y = 0; y < 1024; y += 2) {
      greys.components.insert(greys.components.end(), {512, y, 512, y + 1});
    }
    lines.push_back(greys);
  }
  {
    // The corners of the code cube: the largest levels of either sign, clamped to 0 and 255.
    Line corners{"code extremes", {}};
    for (const std::uint32_t y : {0u, 1u, 64u, 940u, 1022u, 1023u}) {
      for (const std::uint32_t cb : {0u, 64u, 512u, 960u, 1023u}) {
        for (const std::uint32_t cr : {0u, 64u, 512u, 960u, 1023u}) {
          corners.components.insert(corners.components.end(), {cb, y, cr, 1023 - y});
        }
      }
    }
    lines.push_back(corners);
  }
  {
    // Every chroma code against each of a few Y: the red and blue levels step across halves.
    Line chroma{"every chroma code", {}};
    for (std::uint32_t c = 0; c < 1024; ++c) {
      chroma.components.insert(chroma.components.end(), {c, 64 + c % 877, 1023 - c, 502});
    }
    lines.push_back(chroma);
  }
  Scopes scopes;
  for (const Line& line : lines) {
    for (const std::uint32_t format : {0u, 1u}) {
      const auto pixels = static_cast<std::uint32_t>(line.components.size() / 2);
      const RasterShape shape{2, pixels, WordsOfLine(format, pixels), 0};
      const std::vector<std::byte> frame = FourTwoTwoFrame(format, shape, line.components);
      for (const std::uint32_t standard : {0u, 3u}) {
        SCOPED_TRACE(std::string(line.name) + ", format " + std::to_string(format) + ", standard " +
                     std::to_string(standard));
        ExpectSameAsPlain(frame, standard, format, shape, scopes);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Built, MonitorLineKernelSet,
                         ::testing::ValuesIn(orvik::conversion::BuiltConversionKernels()),
                         [](const ::testing::TestParamInfo<const ConversionKernels*>& set) {
                           return std::string(set.param->name);
                         });

// ---- test patterns drawn on the simulated board ----

constexpr int kBoardType = 4;
constexpr std::size_t kFrameBytes = 0x800000;
constexpr std::uint32_t kVideoRegister = 0;
constexpr std::uint32_t kChannel1OutputFrame = 3;

class MonitorDecodeKernelsOnTheBoard : public orvik::test::IsolatedServices {
 protected:
  void SetUp() override {
    IsolatedServices::SetUp();
    board_ = BoardView::Attach(kBoardType, 0);
    ASSERT_TRUE(board_.has_value());
  }

  ScopedTestRig rig_;
  std::optional<BoardView> board_;
};

// Colour bars, a ramp and a zone plate in 1080-line, 720-line (1280 pixels: not whole word groups)
// and 525-line video, in each monitor format, read from the board's frame memory.
TEST_F(MonitorDecodeKernelsOnTheBoard, TestPatternsInEveryFormatMatchThePlainDecoder) {
  constexpr std::uint32_t kVideoFormats[] = {2, 5, 32};
  constexpr int kPatterns[] = {0, 2, 12};
  Scopes scopes;
  for (const std::uint32_t videoFormat : kVideoFormats) {
    const ProcessResult format =
        RunProcess(ORVIK_CARD_BINARY, {"format", std::to_string(videoFormat), "--force"});
    ASSERT_EQ(format.exitCode, 0) << format.err;
    for (const std::uint32_t frameBufferFormat : kFormats) {
      for (const int pattern : kPatterns) {
        SCOPED_TRACE("video format " + std::to_string(videoFormat) + ", frame-buffer format " +
                     std::to_string(frameBufferFormat) + ", pattern " + std::to_string(pattern));
        const ProcessResult drawn =
            RunProcess(ORVIK_CARD_BINARY, {"pattern", std::to_string(pattern), "--format",
                                           std::to_string(frameBufferFormat), "--force"});
        ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
        const std::uint32_t standard = (board_->Register(kVideoRegister) >> 7) & 0x7;
        const RasterShape shape = RasterGeometry(standard, frameBufferFormat, false, false, false);
        ASSERT_GT(shape.lines, 0u);
        const std::uint32_t frame = board_->Register(kChannel1OutputFrame);
        const std::span<const std::byte> memory =
            board_->FrameMemory().subspan(std::size_t{frame} * kFrameBytes, kFrameBytes);
        ExpectSameAsPlain(memory, standard, frameBufferFormat, shape, scopes);
      }
    }
  }
}

}  // namespace
