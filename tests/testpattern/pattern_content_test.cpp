// What the patterns put into the frame, read back from the board's frame memory in format 0:
// the levels and layouts of the stored patterns, the VANC area, and the computed patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>

#include "pattern_rig.h"
#include "testpattern/pattern_catalogue.h"

namespace {

using orvik::test::Format0Line;
using orvik::test::k1080;
using orvik::test::k1080Vanc;
using orvik::test::k2K;
using orvik::test::k525;
using orvik::test::k720;
using orvik::test::PatternRig;
using orvik::test::Raster;

// One pixel's three 10-bit components as read back; the defaulted == lets EXPECT_EQ compare whole
// pixels, and << prints them as y/cb/cr in failure messages.
struct Level {
  std::uint32_t y, cb, cr;
  friend bool operator==(const Level&, const Level&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Level& l) {
    return os << l.y << "/" << l.cb << "/" << l.cr;
  }
};
// Format-0 black: Y 64 with both chroma at 512, the middle of 0..1023. A component the mask leaves
// out reads back at this level (64 for Y, 512 for Cb and Cr).
constexpr Level kBlack{64, 512, 512};
// The level that every border pixel reads back; ExpectFullBorderLine checks the same three values
// one component at a time.
constexpr Level kBorder{940, 448, 960};

// Words per format-0 line of each raster: whole blocks of 48 pixels, 32 words each.
std::uint32_t Format0Words(const Raster& raster) {
  // Active pixels per line, chosen by standard: 5 (2K) gives 2048, 1 (720) gives 1280, any other
  // standard of 2 or more (525, 625) gives 720, and 0 gives 1920.
  const std::uint32_t pixels = raster.standard == 5   ? 2048
                               : raster.standard == 1 ? 1280
                               : raster.standard >= 2 ? 720
                                                      : 1920;
  // Rounds up to whole 48-pixel blocks: 1920 gives 40 blocks and 1280 words, 1280 gives 27 blocks
  // and 864 words, 720 gives 15 blocks and 480 words, and 2048 gives 43 blocks and 1376 words.
  return (pixels + 47) / 48 * 32;
}

// Draws a pattern in format 0 and reads pixels of the frame that went on output.
class DrawnFrame {
 public:
  // The constructor does the whole draw: it opens the board on the raster in format 0, writes
  // channel2Control to register 5 (its bit 11 asks for a half-size border), sets the component
  // mask (the default 7 keeps Y, Cb and Cr), then downloads the pattern.
  DrawnFrame(const Raster& raster, std::uint32_t pattern, std::uint32_t mask = 7,
             std::uint32_t channel2Control = 0)
      : raster_(raster) {
    auto& card = rig_.Open(raster, 0);
    rig_.View().SetRegister(5, channel2Control);
    card.SetPatternMask(mask);
    // Because of the short-circuit, no download is tried when Open failed, and Drawn() is then
    // false.
    drawn_ = rig_.Opened() && card.DownloadTestPattern(pattern);
  }
  bool Drawn() const { return drawn_; }
  // The frame the board now puts out.
  std::size_t ShownOffset() {
    // The output-frame register is read on every call, so reads follow whichever frame the
    // download flipped onto the output.
    return rig_.FrameOffset(rig_.View().Register(orvik::test::kOutputFrameRegister));
  }
  // A wordsPerLine of 0 means the raster's own format-0 line width; the half-size border test
  // passes 640 instead.
  Format0Line Line(std::uint32_t line, std::uint32_t wordsPerLine = 0) {
    return Format0Line(rig_, ShownOffset(), wordsPerLine ? wordsPerLine : Format0Words(raster_),
                       line);
  }
  // Each call re-reads memory through a fresh Format0Line. Chroma comes from the pixel pair, so an
  // odd pixel reports the Cb and Cr of its even neighbour.
  Level At(std::uint32_t line, std::uint32_t pixel) {
    const Format0Line l = Line(line);
    return {l.Y(pixel), l.Cb(pixel), l.Cr(pixel)};
  }
  PatternRig& Rig() { return rig_; }

 private:
  // Owns the rig that the pattern object is opened on; both go away with the DrawnFrame.
  PatternRig rig_;
  Raster raster_;
  bool drawn_ = false;
};

// ---- stored patterns ----

struct Sample {
  const char* what;
  std::uint32_t pattern;
  Raster raster;
  std::uint32_t line, pixel;  // line of the frame, even pixel (so it owns its chroma)
  Level expected;
};
// Lets gtest name each parameter by its `what` text instead of printing the struct's bytes.
void PrintTo(const Sample& s, std::ostream* os) { *os << s.what; }

class StoredPatternLevels : public ::testing::TestWithParam<Sample> {};

// Each sample draws its pattern afresh with all three components, then compares the single sampled
// pixel with its expected level.
TEST_P(StoredPatternLevels, SampleHasItsPlateauLevel) {
  const Sample& s = GetParam();
  DrawnFrame frame(s.raster, s.pattern);
  ASSERT_TRUE(frame.Drawn());
  EXPECT_EQ(frame.At(s.line, s.pixel), s.expected);
}

// Bars are 240 pixels wide at 1920, 160 at 1280 and 90 at 720; samples sit mid-bar.
INSTANTIATE_TEST_SUITE_P(
    Plateaus, StoredPatternLevels,
    ::testing::Values(
        Sample{"HD 100% bars: black left edge", 0, k1080, 0, 2, kBlack},
        Sample{"HD 100% white", 0, k1080, 0, 120, {940, 512, 512}},
        Sample{"HD 100% yellow", 0, k1080, 500, 360, {877, 64, 553}},
        Sample{"HD 100% cyan", 0, k1080, 500, 600, {754, 615, 64}},
        Sample{"HD 100% green", 0, k1080, 500, 840, {690, 167, 105}},
        Sample{"HD 100% magenta", 0, k1080, 500, 1080, {314, 857, 919}},
        Sample{"HD 100% red", 0, k1080, 500, 1320, {250, 409, 960}},
        Sample{"HD 100% blue", 0, k1080, 1079, 1560, {127, 960, 471}},
        Sample{"HD 100% black bar", 0, k1080, 1079, 1800, kBlack},
        Sample{"720 uses HD levels", 0, k720, 719, 240, {877, 64, 553}},
        Sample{"SD 100% yellow", 0, k525, 0, 134, {840, 64, 585}},
        Sample{"SD 100% blue", 0, k525, 485, 584, {164, 960, 439}},
        Sample{"HD 75% yellow", 1, k1080, 10, 360, {674, 176, 543}},
        Sample{"HD 75% blue", 1, k1080, 10, 1560, {111, 848, 481}},
        Sample{"SD 75% cyan", 1, k525, 10, 224, {525, 625, 176}},
        Sample{"SD 75% red", 1, k525, 10, 494, {260, 399, 848}},
        Sample{"2K bars are the 1920-pixel ones", 0, k2K, 1555, 1560, {127, 960, 471}},
        Sample{"ramp starts at black", 2, k1080, 0, 0, {64, 64, 64}},
        Sample{"ramp ends at white", 2, k1080, 0, 1918, {940, 960, 960}},
        Sample{"multiburst top reference", 3, k1080, 0, 80, {940, 960, 960}},
        Sample{"multiburst bottom reference", 3, k1080, 0, 240, {64, 64, 64}},
        Sample{"linesweep A grey", 4, k1080, 181, 100, {502, 512, 512}},
        Sample{"linesweep A pulse", 4, k1080, 0, 240, {940, 512, 512}},
        Sample{"linesweep B pulse", 4, k1080, 902, 240, {64, 512, 512}},
        Sample{"linesweep S starts grey", 4, k1080, 182, 0, {502, 512, 512}},
        Sample{"check field C0 first pixel", 5, k1080, 0, 0, {400, 768, 768}},
        Sample{"check field C1", 5, k1080, 1, 0, {408, 768, 768}},
        Sample{"check field C2 first pixel", 5, k1080, 2, 0, {400, 768, 768}},
        Sample{"check field C3", 5, k1080, 542, 1000, {408, 768, 768}},
        Sample{"check field C4", 5, k1080, 543, 1000, {272, 512, 512}},
        Sample{"check field 720 starts with C1", 5, k720, 0, 0, {408, 768, 768}},
        Sample{"check field 720 C4", 5, k720, 361, 0, {272, 512, 512}},
        Sample{"check field 2K C4", 5, k2K, 782, 0, {272, 512, 512}},
        Sample{"check field 2K C3", 5, k2K, 781, 0, {408, 768, 768}},
        Sample{"flat field black end", 6, k1080, 300, 6, kBlack},
        Sample{"flat field HD grey", 6, k1080, 300, 8, {502, 512, 512}},
        Sample{"flat field black right end", 6, k1080, 300, 1912, kBlack},
        Sample{"flat field SD grey", 6, k525, 300, 8, {511, 512, 512}},
        Sample{"multi pattern 100% bars", 7, k1080, 215, 360, {877, 64, 553}},
        Sample{"multi pattern 75% bars", 7, k1080, 216, 360, {674, 176, 543}},
        Sample{"multi pattern ramp", 7, k1080, 432, 0, {64, 64, 64}},
        Sample{"multi pattern multiburst", 7, k1080, 648, 80, {940, 960, 960}},
        Sample{"multi pattern P grey", 7, k1080, 864, 100, {502, 512, 512}},
        Sample{"multi pattern P below black", 7, k1080, 864, 960, {4, 512, 512}},
        Sample{"multi pattern P black", 7, k1080, 1079, 1280, kBlack},
        Sample{"multi pattern P above black", 7, k1080, 1079, 1600, {124, 512, 512}},
        Sample{"multi pattern SD P grey", 7, k525, 390, 100, {511, 512, 512}},
        Sample{"multi pattern SD P levels", 7, k525, 485, 600, {124, 512, 512}},
        Sample{"multi pattern 2K P", 7, k2K, 1244, 960, {4, 512, 512}},
        Sample{"VANC line is black", 0, k1080Vanc, 31, 120, kBlack},
        Sample{"picture starts at line 32", 0, k1080Vanc, 32, 120, {940, 512, 512}},
        Sample{"picture ends at the last line", 0, k1080Vanc, 1111, 360, {877, 64, 553}}));

// The 2K raster is 2048 pixels wide but carries the 1920-pixel bars: pixel 1798 sits mid-way in
// the last bar (1680 to 1919) and must be black, and so must pixels 1920 to 2047 on the top,
// middle and bottom lines.
TEST(StoredPatterns, TheTwoKRasterKeepsItsLast128PixelsBlack) {
  DrawnFrame frame(k2K, kPattern100ColorBars);
  ASSERT_TRUE(frame.Drawn());
  for (const std::uint32_t line : {0u, 777u, 1555u}) {
    EXPECT_EQ(frame.At(line, 1798), kBlack) << "the black bar";
    // Steps of two read each chroma pair once; ASSERT stops at the first bad pixel instead of
    // reporting up to 64 failures per line.
    for (std::uint32_t pixel = 1920; pixel < 2048; pixel += 2)
      ASSERT_EQ(frame.At(line, pixel), kBlack) << "line " << line << " pixel " << pixel;
  }
  // The blue bar (1440 to 1679) shows that the bars themselves are not shifted by the wider
  // raster.
  EXPECT_EQ(frame.At(0, 1560), (Level{127, 960, 471}));
}

TEST(StoredPatterns, WithVancTheFirst32LinesAreBlack) {
  DrawnFrame frame(k1080Vanc, kPattern75ColorBars);
  ASSERT_TRUE(frame.Drawn());
  for (std::uint32_t line = 0; line < 32; ++line)
    for (std::uint32_t pixel = 0; pixel < 1920; pixel += 2)
      ASSERT_EQ(frame.At(line, pixel), kBlack) << "line " << line << " pixel " << pixel;
  EXPECT_EQ(frame.At(32, 360), (Level{674, 176, 543}));
}

// Mask bit 0 keeps Y, bit 1 keeps Cb and bit 2 keeps Cr. At pixel 360 the 100% yellow is
// 877/64/553, so mask 1 gives 877/512/512 and mask 6 gives 64/64/553.
TEST(StoredPatterns, TheMaskLeavesOutComponentsAtTheirBlackLevel) {
  DrawnFrame lumaOnly(k1080, kPattern100ColorBars, 1);
  ASSERT_TRUE(lumaOnly.Drawn());
  EXPECT_EQ(lumaOnly.At(0, 360), (Level{877, 512, 512}));
  DrawnFrame chromaOnly(k1080, kPattern100ColorBars, 6);
  ASSERT_TRUE(chromaOnly.Drawn());
  EXPECT_EQ(chromaOnly.At(0, 360), (Level{64, 64, 553}));
  // Only the low three bits count, as with 0xFA being kept as 2 in the field tests, so 12 acts as
  // 4.
  DrawnFrame crOnly(k1080, kPattern100ColorBars, 4 | 8);  // bit 3 is not a component
  ASSERT_TRUE(crOnly.Drawn());
  EXPECT_EQ(crOnly.At(0, 360), (Level{64, 512, 553}));
}

// ---- computed patterns ----

TEST(BlackPattern, EveryGroupOfSixPixelsIsTheBlackWords) {
  // Black is computed rather than stored, so the raw words are checked directly instead of being
  // decoded.
  DrawnFrame frame(k1080, kPatternBlack);
  ASSERT_TRUE(frame.Drawn());
  const std::size_t base = frame.ShownOffset();
  // 1080 lines of 1280 words, checked in pairs because the pattern repeats every two words; word
  // index times 4 gives the byte offset.
  for (std::size_t word = 0; word < std::size_t{1080} * 1280; word += 2) {
    // Read with Format0Line's 10-bit fields from the low bits up, 0x20010200 holds 512, 64, 512
    // and 0x04080040 holds 64, 512, 64: neutral chroma and black luma.
    ASSERT_EQ(frame.Rig().Word(base + word * 4), 0x20010200u) << "word " << word;
    ASSERT_EQ(frame.Rig().Word(base + word * 4 + 4), 0x04080040u) << "word " << word + 1;
  }
}

TEST(SlantRamp, EachLineStartsOneStepFurtherAndWrapsAfterWhite) {
  DrawnFrame frame(k1080, kPatternSlantRamp);
  ASSERT_TRUE(frame.Drawn());
  // Chroma ramps too: on the first pair Cb reads 64 and Cr reads 65.
  EXPECT_EQ(frame.At(0, 0), (Level{64, 64, 65}));
  EXPECT_EQ(frame.Line(0).Y(1), 65u);
  EXPECT_EQ(frame.At(1, 0), (Level{65, 65, 66}));
  EXPECT_EQ(frame.Line(875).Y(0), 939u);
  EXPECT_EQ(frame.Line(876).Y(0), 64u) << "line 876 starts at black again";
  EXPECT_EQ(frame.Line(0).Y(876), 940u);
  EXPECT_EQ(frame.Line(0).Y(877), 64u) << "the ramp wraps after white";
  // Line 10 starts 10 steps up: its pixel 866 is white and 867 black again.
  EXPECT_EQ(frame.Line(10).Y(866), 940u);
  EXPECT_EQ(frame.Line(10).Y(867), 64u);
}

TEST(SlantRamp, VancLinesStayBlackAndTheRampStartsAtTheFirstActiveLine) {
  DrawnFrame frame(k1080Vanc, kPatternSlantRamp);
  ASSERT_TRUE(frame.Drawn());
  EXPECT_EQ(frame.At(31, 0), kBlack);
  EXPECT_EQ(frame.Line(32).Y(0), 64u);
  EXPECT_EQ(frame.Line(33).Y(0), 65u);
}

// Checks every pixel, odd ones included, so each pair's chroma is read twice. A wordsPerLine of 0
// takes the raster's own line width.
void ExpectFullBorderLine(DrawnFrame& frame, std::uint32_t line, std::uint32_t pixels,
                          std::uint32_t wordsPerLine = 0) {
  const Format0Line l = frame.Line(line, wordsPerLine);
  for (std::uint32_t pixel = 0; pixel < pixels; ++pixel) {
    ASSERT_EQ(l.Y(pixel), 940u) << "line " << line << " pixel " << pixel;
    ASSERT_EQ(l.Cb(pixel), 448u) << "line " << line << " pixel " << pixel;
    ASSERT_EQ(l.Cr(pixel), 960u) << "line " << line << " pixel " << pixel;
  }
}

// The side edges are one luma pixel wide: pixel 0 and pixel 1919 have Y 940, pixels 1 and 1918
// neighbour them, and the edge pairs carry the border chroma.
TEST(BorderPattern, FirstAndLastLinesAreBorderAndTheOthersOnlyTheirEdges) {
  DrawnFrame frame(k1080, kPatternBorder);
  ASSERT_TRUE(frame.Drawn());
  ExpectFullBorderLine(frame, 0, 1920);
  ExpectFullBorderLine(frame, 1079, 1920);
  for (const std::uint32_t line : {1u, 540u, 1078u}) {
    EXPECT_EQ(frame.At(line, 0), kBorder) << line;
    EXPECT_EQ(frame.Line(line).Y(1), 64u) << line;
    EXPECT_EQ(frame.At(line, 2), kBlack) << line;
    EXPECT_EQ(frame.At(line, 960), kBlack) << line;
    EXPECT_EQ(frame.At(line, 1918), kBorder) << line;
    EXPECT_EQ(frame.Line(line).Y(1919), 940u) << line;
  }
}

TEST(BorderPattern, WithVancTheFirstActiveLineIsBorderToo) {
  DrawnFrame frame(k1080Vanc, kPatternBorder);
  ASSERT_TRUE(frame.Drawn());
  ExpectFullBorderLine(frame, 0, 1920);
  ExpectFullBorderLine(frame, 32, 1920);
  ExpectFullBorderLine(frame, 1111, 1920);
  EXPECT_EQ(frame.At(31, 960), kBlack);
  EXPECT_EQ(frame.At(31, 0), kBorder);
}

TEST(BorderPattern, TheTwoKRasterHasABorderLineAt32) {
  DrawnFrame frame(k2K, kPatternBorder);
  ASSERT_TRUE(frame.Drawn());
  ExpectFullBorderLine(frame, 32, 2048);
  ExpectFullBorderLine(frame, 1555, 2048);
  EXPECT_EQ(frame.At(33, 1000), kBlack);
  EXPECT_EQ(frame.At(33, 2046), kBorder);
}

// Bit 11 of register 5, which DrawnFrame writes, halves the frame. At 960 pixels a line takes 20
// blocks of 32 words, which is 640 words.
TEST(BorderPattern, HalfSizeWhenChannel2AsksForIt) {
  constexpr std::uint32_t kHalfSizeBit = 1u << 11;
  DrawnFrame frame(k1080, kPatternBorder, 7, kHalfSizeBit);
  ASSERT_TRUE(frame.Drawn());
  // 540 lines of 960 pixels in 640 words.
  ExpectFullBorderLine(frame, 0, 960, 640);
  ExpectFullBorderLine(frame, 539, 960, 640);
  const Format0Line side = frame.Line(538, 640);
  EXPECT_EQ(side.Y(958), 940u);
  EXPECT_EQ(side.Y(959), 940u);
  EXPECT_EQ(side.Y(500), 64u);
  // Nothing past the half-size frame: the memory there is as the board started, all zero.
  const std::size_t end = frame.ShownOffset() + std::size_t{540} * 640 * 4;
  for (std::size_t offset = end; offset < end + 4096; offset += 4)
    ASSERT_EQ(frame.Rig().Word(offset), 0u) << offset - end;
}

// The centre is pixel P / 2 of active line (L − V) / 2 in each case: 960 of 540 at 1080 (plus 32
// with VANC), 360 of 243 at 525, and 640 of 360 at 720.
TEST(ZonePlate, TheCentreIsMidGreyWithNeutralChroma) {
  struct Case {
    Raster raster;
    std::uint32_t line, pixel;
  };
  // Centre: pixel P / 2 of active line (L - V) / 2.
  for (const Case& c : {Case{k1080, 540, 960}, Case{k1080Vanc, 32 + 540, 960}, Case{k525, 243, 360},
                        Case{k720, 360, 640}}) {
    DrawnFrame frame(c.raster, kPatternZonePlate);
    ASSERT_TRUE(frame.Drawn()) << c.raster.name;
    EXPECT_EQ(frame.At(c.line, c.pixel), (Level{502, 512, 512})) << c.raster.name;
  }
}

// The expected value is computed independently: x = r² π / 1921 from the 1080 centre, then Y =
// trunc(sin x × 284.7 + 502.5) and Cb = Cr = trunc(sin x × 291.2 + 512.5). At r = 0 this gives
// 502/512/512, as in the centre test.
TEST(ZonePlate, RingsGrowWithTheSquaredDistanceFromTheCentre) {
  DrawnFrame frame(k1080, kPatternZonePlate);
  ASSERT_TRUE(frame.Drawn());
  struct Point {
    std::uint32_t line, pixel;
  };
  for (const Point p : {Point{100, 300}, Point{540, 1000}, Point{0, 0}, Point{1079, 1918}}) {
    const double dx = double(p.pixel) - 960, dy = double(p.line) - 540;
    const double x = (dx * dx + dy * dy) * std::numbers::pi / 1921;
    const auto y = static_cast<std::uint32_t>(std::trunc(std::sin(x) * 284.7 + 502.5));
    const auto c = static_cast<std::uint32_t>(std::trunc(std::sin(x) * 291.2 + 512.5));
    EXPECT_EQ(frame.At(p.line, p.pixel), (Level{y, c, c})) << p.line << "," << p.pixel;
  }
}

TEST(VerticalSweep, MarkersRepeatEveryTenthOfThePicture) {
  DrawnFrame frame(k1080, kPatternVerticalSweep);
  ASSERT_TRUE(frame.Drawn());
  // m = 1080 / 10 = 108 lines, marker n = 1920 / 10 = 192 pixels wide (0 to 192).
  EXPECT_EQ(frame.At(0, 0), (Level{940, 940, 940}));
  EXPECT_EQ(frame.At(0, 192), (Level{940, 940, 940}));
  EXPECT_EQ(frame.At(1, 100), (Level{740, 850, 850}));
  EXPECT_EQ(frame.At(2, 100), (Level{260, 620, 620}));
  EXPECT_EQ(frame.At(3, 100), (Level{64, 512, 512}));
  EXPECT_EQ(frame.At(106, 100), (Level{260, 620, 620}));
  EXPECT_EQ(frame.At(107, 100), (Level{740, 850, 850}));
  EXPECT_EQ(frame.At(108, 100), (Level{940, 940, 940}));
}

// The per-line phase step itself grows by π/1080 each line: 0, then π/1080, then 2π/1080. The
// sampled pixels from 194 on lie past the 0-to-192 marker.
TEST(VerticalSweep, ThePhaseAdvanceGrowsLineByLine) {
  DrawnFrame frame(k1080, kPatternVerticalSweep);
  ASSERT_TRUE(frame.Drawn());
  const double pi = std::numbers::pi;
  // t0 = -pi/2, t1 = t0 + 0, t2 = t1 + pi/1080, t3 = t2 + 2pi/1080.
  const double phases[] = {-pi / 2, -pi / 2, -pi / 2 + pi / 1080, -pi / 2 + 3 * pi / 1080};
  for (std::uint32_t line = 0; line < 4; ++line) {
    for (const std::uint32_t pixel : {194u, 1000u, 1918u}) {
      const double x = pixel * pi / 1920 + phases[line];
      const auto y = static_cast<std::uint32_t>(std::trunc(std::sin(x) * 284.7 + 502.5));
      const auto c = static_cast<std::uint32_t>(std::trunc(std::sin(x) * 291.2 + 512.5));
      EXPECT_EQ(frame.At(line, pixel), (Level{y, c, c})) << line << "," << pixel;
    }
  }
}

}  // namespace
