// What leaves each connector, as a broadcast engineer checks it: a board set up through the
// plug-in's own settings (`orvik-host prefs set`) plays a 75% colour-bar picture, and
// `orvik-card capture --output CONNECTOR --raw` gives the connector's 10-bit code values. Each is
// checked against the frame the board holds (its frame memory, read here) put through the
// standards' formulas written in this file: BT.601/BT.709 YCbCr at 10 bits, the LUT file's tables,
// the mix equation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <OpenImageIO/imageio.h>
#include <nlohmann/json.hpp>

#include "build_tree_paths.h"
#include "host_process_test.h"
#include "process_runner.h"
#include "sim/sim_control.h"

extern char** environ;

namespace {

using Json = nlohmann::json;
using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using orvik::test::ProcessResult;
using orvik::test::RunProcess;

constexpr int kBoardType = 4;
// The default rig's board (0x10196500) keeps frames 8 MiB apart at the geometries used here.
constexpr std::size_t kFrameBytes = 0x800000;
constexpr std::uint32_t kChannel1Control = 1;
constexpr std::uint32_t kChannel1OutputFrame = 3;

struct Rgb8 {
  int r, g, b;
};
// The 75% bars, left to right.
constexpr std::array<Rgb8, 8> kBars{{{191, 191, 191},
                                     {191, 191, 0},
                                     {0, 191, 191},
                                     {0, 191, 0},
                                     {191, 0, 191},
                                     {191, 0, 0},
                                     {0, 0, 191},
                                     {0, 0, 0}}};
constexpr int kBarsWidth = 1920;
constexpr int kBarsHeight = 1080;

enum class Matrix { Bt601, Bt709 };
struct Triple {
  int c0, c1, c2;
  friend bool operator==(const Triple&, const Triple&) = default;
};
std::ostream& operator<<(std::ostream& out, const Triple& t) {
  return out << "(" << t.c0 << ", " << t.c1 << ", " << t.c2 << ")";
}

double Kr(Matrix m) { return m == Matrix::Bt601 ? 0.299 : 0.2126; }
double Kb(Matrix m) { return m == Matrix::Bt601 ? 0.114 : 0.0722; }
int Rounded(double v, int lowest, int highest) {
  return static_cast<int>(std::clamp(std::lround(v), long{lowest}, long{highest}));
}

// R'G'B' code values (0-1023; black and white at 0 and 1023 for CGR, at 64 and 940 for SMPTE)
// to Y'CbCr at 10 bits: Y' = 64 + 876 E'Y, Cb = 512 + 896 E'Pb, E'Pb = (E'B - E'Y) / (2 (1 - Kb)).
Triple YCbCrOfRgb(Triple rgb, Matrix m, bool smpte) {
  const double black = smpte ? 64.0 : 0.0;
  const double span = smpte ? 876.0 : 1023.0;
  const double r = (rgb.c0 - black) / span, g = (rgb.c1 - black) / span,
               b = (rgb.c2 - black) / span;
  const double y = Kr(m) * r + (1 - Kr(m) - Kb(m)) * g + Kb(m) * b;
  return {Rounded(64 + 876 * y, 4, 1019), Rounded(512 + 896 * (b - y) / (2 * (1 - Kb(m))), 4, 1019),
          Rounded(512 + 896 * (r - y) / (2 * (1 - Kr(m))), 4, 1019)};
}

Triple RgbOfYCbCr(Triple ycbcr, Matrix m, bool smpte) {
  const double black = smpte ? 64.0 : 0.0;
  const double span = smpte ? 876.0 : 1023.0;
  const double y = (ycbcr.c0 - 64) / 876.0;
  const double pb = (ycbcr.c1 - 512) / 896.0, pr = (ycbcr.c2 - 512) / 896.0;
  const double r = y + 2 * (1 - Kr(m)) * pr;
  const double b = y + 2 * (1 - Kb(m)) * pb;
  const double g = (y - Kr(m) * r - Kb(m) * b) / (1 - Kr(m) - Kb(m));
  return {Rounded(black + span * r, 0, 1023), Rounded(black + span * g, 0, 1023),
          Rounded(black + span * b, 0, 1023)};
}

// An 8-bit level at 10 bits: CGR spreads 0-255 over 0-1023, SMPTE keeps the level (235 at 940).
int TenBit(int level8, bool smpte) { return smpte ? level8 * 4 : level8 * 4 + level8 / 64; }

// The x of bar i's centre in a picture `width` wide, on an even pixel (a 4:2:2 sample site).
int BarCentre(int bar, int width) { return ((2 * bar + 1) * width / 16) & ~1; }

// A connector as `capture --raw` gave it: three planes of 16-bit code values.
struct Captured {
  Json answer;
  int width = 0, height = 0, chromaWidth = 0;
  std::vector<std::uint16_t> words;
  Triple At(int x, int y) const {
    const std::size_t luma = std::size_t(width) * height;
    const std::size_t chroma = std::size_t(chromaWidth) * height;
    const int cx = chromaWidth == width ? x : x / 2;
    return {words[std::size_t(y) * width + x], words[luma + std::size_t(y) * chromaWidth + cx],
            words[luma + chroma + std::size_t(y) * chromaWidth + cx]};
  }
};

// One pixel of the frame channel 1 puts out, from the board's frame memory: R, G, B levels for
// format 2 (8-bit, with A) or Y, Cb, Cr codes for format 0 (10-bit 4:2:2, even x). Bars are
// vertical, so which way up the frame is stored does not matter at a bar's centre.
struct StoredPixel {
  std::uint32_t format = 0;
  Triple value{};
  int alpha = 255;
};
StoredPixel StoredAt(const BoardView& board, int x, int width) {
  StoredPixel pixel;
  pixel.format = ((board.Register(kChannel1Control) >> 1) & 0xF) |
                 ((board.Register(kChannel1Control) >> 6) & 1) << 4;
  const std::size_t frame = board.Register(kChannel1OutputFrame) * kFrameBytes;
  const auto memory = board.FrameMemory();
  const std::size_t row = 100;
  if (pixel.format == 2) {
    const std::byte* at = memory.data() + frame + (row * width + x) * 4;
    pixel.value = {std::to_integer<int>(at[2]), std::to_integer<int>(at[1]),
                   std::to_integer<int>(at[0])};
    pixel.alpha = std::to_integer<int>(at[3]);
  } else if (pixel.format == 0) {
    // Cb0 Y0 Cr0 Y1 ... three 10-bit fields a word.
    const std::size_t lineBytes = std::size_t(width + 5) / 6 * 16;
    const auto component = [&](std::size_t index) {
      std::uint32_t word = 0;
      std::memcpy(&word, memory.data() + frame + row * lineBytes + index / 3 * 4, 4);
      return int((word >> (10 * (index % 3))) & 0x3FF);
    };
    const std::size_t pair = std::size_t(x) / 2 * 4;
    pixel.value = {component(pair + 1), component(pair), component(pair + 2)};
  }
  return pixel;
}

class ConnectorTest : public HostProcessTest {
 protected:
  void SetUp() override {
    HostProcessTest::SetUp();
    rig_.emplace();
    bars_ = WriteBarsFile();
  }
  void TearDown() override {
    StopPlaying();
    rig_.reset();
    HostProcessTest::TearDown();
  }

  // The bars as a PNG file, written the way any other program writes one.
  std::string WriteBarsFile() {
    const std::string path = (dir_ / "bars.png").string();
    std::vector<std::uint8_t> pixels(std::size_t(kBarsWidth) * kBarsHeight * 3);
    for (int y = 0; y < kBarsHeight; ++y) {
      for (int x = 0; x < kBarsWidth; ++x) {
        const Rgb8 c = kBars[x * 8 / kBarsWidth];
        std::uint8_t* at = pixels.data() + (std::size_t(y) * kBarsWidth + x) * 3;
        at[0] = std::uint8_t(c.r), at[1] = std::uint8_t(c.g), at[2] = std::uint8_t(c.b);
      }
    }
    auto out = OIIO_NAMESPACE::ImageOutput::create(path);
    const OIIO_NAMESPACE::ImageSpec layout(kBarsWidth, kBarsHeight, 3,
                                           OIIO_NAMESPACE::TypeDesc::UINT8);
    EXPECT_TRUE(out && out->open(path, layout) &&
                out->write_image(OIIO_NAMESPACE::TypeDesc::UINT8, pixels.data()) && out->close());
    return path;
  }

  void Prefs(const std::vector<std::string>& settings) {
    std::vector<std::string> args{"prefs", "set"};
    args.insert(args.end(), settings.begin(), settings.end());
    const ProcessResult set = Host(args);
    ASSERT_EQ(set.exitCode, 0) << set.err << set.out;
  }

  // Frames the running play wrote to board 0: its own live record only, never the ended record
  // an earlier case's play left behind (a settings change makes no record of its own).
  std::uint64_t Written() {
    const ProcessResult status = RunProcess(ORVIK_CARD_BINARY, {"status", "--json"});
    const Json answer = Json::parse(status.out, nullptr, false);
    if (answer.is_discarded()) return 0;
    const Json& statistics = answer["boards"][0]["statistics"];
    if (!statistics.is_object() || statistics.value("state", "") != "live" ||
        statistics.value("writerPid", 0) != host_) {
      return 0;
    }
    return statistics.value("written", std::uint64_t{0});
  }

  // Plays the bars until the plug-in has written a few frames; the board then holds the settings
  // and the picture for as long as the play goes on.
  void Play() {
    std::vector<std::string> args{
        ORVIK_HOST_BINARY,          "play", bars_, "--frames", "100000", "--fps", "25", "--plugins",
        (dir_ / "plugins").string()};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&host_, ORVIK_HOST_BINARY, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Written() < 3 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GE(Written(), 3u) << "the play wrote no frames";
  }

  void StopPlaying() {
    if (host_ <= 0) return;
    ::kill(host_, SIGINT);
    int status = 0;
    ::waitpid(host_, &status, 0);
    host_ = -1;
  }

  // `capture --output OUTPUT --raw --json`; empty (with the failure recorded) when it fails.
  std::optional<Captured> Capture(const std::string& output) {
    const std::string raw = (dir_ / (output + ".bin")).string();
    const ProcessResult run =
        RunProcess(ORVIK_CARD_BINARY, {"capture", (dir_ / (output + ".png")).string(), "--output",
                                       output, "--raw", raw, "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    if (run.exitCode != 0) return std::nullopt;
    Captured captured;
    captured.answer = Json::parse(run.out);
    captured.width = captured.answer["width"];
    captured.height = captured.answer["height"];
    captured.chromaWidth = captured.answer["chromaWidth"];
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    const std::size_t expected =
        (std::size_t(captured.width) + 2 * std::size_t(captured.chromaWidth)) * captured.height;
    EXPECT_EQ(bytes.size(), expected * 2);
    if (bytes.size() != expected * 2) return std::nullopt;
    captured.words.resize(expected);
    for (std::size_t i = 0; i < expected; ++i) {
      captured.words[i] =
          std::uint16_t(std::uint8_t(bytes[2 * i]) | std::uint8_t(bytes[2 * i + 1]) << 8);
    }
    return captured;
  }

  BoardView Board() { return *BoardView::Attach(kBoardType, 0); }

  std::optional<ScopedTestRig> rig_;
  std::string bars_;
  pid_t host_ = -1;
};

// A LUT file with three different curves, so that each colour is seen to go through its own.
struct LutCurves {
  std::array<std::array<int, 1024>, 3> blocks;  // red, green, blue as the file holds them
};
LutCurves TestCurves() {
  LutCurves curves;
  for (int i = 0; i < 1024; ++i) {
    curves.blocks[0][i] = int(std::lround(1023 * std::pow(i / 1023.0, 1 / 2.2)));
    curves.blocks[1][i] = int(std::lround(1023 * std::pow(i / 1023.0, 2.2)));
    curves.blocks[2][i] = 1023 - i;
  }
  return curves;
}
std::string WriteLutFile(const std::filesystem::path& dir, const LutCurves& curves) {
  const std::string path = (dir / "grade.lut").string();
  std::ofstream out(path);
  out << "LUT: 3 1024\n";
  for (const auto& block : curves.blocks)
    for (const int value : block) out << value << "\n";
  return path;
}

// The LUT on an RGB frame store (8-bit RGBA: the LUT takes the frame store's RGB, the first
// colour-space stage makes SDI1's YCbCr of it) and on a YCbCr one (10-bit YUV: the first stage
// makes RGB for the LUT, the second YCbCr again), both at BT.709 and the CGR range.
TEST_F(ConnectorTest, GammaLutReachesSdi1OnRgbAndYCbCrFrameStores) {
  const LutCurves curves = TestCurves();
  const std::string lut = WriteLutFile(dir_, curves);
  const auto applyLut = [&](Triple rgb) {
    return Triple{curves.blocks[0][rgb.c0], curves.blocks[1][rgb.c1], curves.blocks[2][rgb.c2]};
  };
  for (const std::string pixels : {"8-bit RGBA 4:4:4:4", "10-bit YUV 4:2:2"}) {
    SCOPED_TRACE(pixels);
    StopPlaying();  // the last case's play
    Prefs({"output-8bit-as=" + pixels, "lut=" + lut, "lut-enable=on", "rgb-range=CGR"});
    Play();
    const std::optional<Captured> sdi1 = Capture("sdi1");
    // Read while the play goes on: the plug-in blanks the board when it stops.
    const BoardView board = Board();
    ASSERT_TRUE(sdi1);
    EXPECT_EQ(sdi1->answer["throughLut"], true);
    EXPECT_EQ(sdi1->answer["sampling"], "4:2:2");
    for (int bar = 0; bar < 8; ++bar) {
      const int x = BarCentre(bar, sdi1->width);
      const StoredPixel stored = StoredAt(board, x, sdi1->width);
      Triple rgb;
      if (stored.format == 2) {
        rgb = {TenBit(stored.value.c0, false), TenBit(stored.value.c1, false),
               TenBit(stored.value.c2, false)};
      } else {
        ASSERT_EQ(stored.format, 0u);
        rgb = RgbOfYCbCr(stored.value, Matrix::Bt709, false);
      }
      EXPECT_EQ(sdi1->At(x, 540), YCbCrOfRgb(applyLut(rgb), Matrix::Bt709, false))
          << "bar " << bar << " stored " << stored.value;
    }
  }
}

// Each range on an HD and an SD format: the board's colour-space stage uses the standard's matrix
// (BT.709 for HD, BT.601 for SD) and the RGB level it is given; the page's matrix choices are set
// against it and change nothing on the board.
TEST_F(ConnectorTest, MatrixFollowsTheStandardAndTheRangeTheRgbLevel) {
  struct Case {
    std::string format;
    Matrix matrix;
    std::string range;
    std::string pageMatrix;
  };
  const std::array<Case, 4> cases{{{"1080i50", Matrix::Bt709, "CGR", "601 SMPTE"},
                                   {"1080i50", Matrix::Bt709, "SMPTE", "601 CGR"},
                                   {"576i50", Matrix::Bt601, "CGR", "709 SMPTE"},
                                   {"576i50", Matrix::Bt601, "SMPTE", "709 CGR"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format + " " + c.range);
    StopPlaying();  // the last case's play
    const bool smpte = c.range == "SMPTE";
    Prefs({"primary-format=" + c.format, "rgb-range=" + c.range, "sd-matrix=" + c.pageMatrix,
           "hd-matrix=" + c.pageMatrix, "output-8bit-as=8-bit RGBA 4:4:4:4"});
    Play();
    const std::optional<Captured> sdi1 = Capture("sdi1");
    // Read while the play goes on: the plug-in blanks the board when it stops.
    const BoardView board = Board();
    ASSERT_TRUE(sdi1);
    EXPECT_EQ(sdi1->answer["fieldOrder"], "top field first");
    for (int bar = 0; bar < 8; ++bar) {
      const int x = BarCentre(bar, sdi1->width);
      const StoredPixel stored = StoredAt(board, x, sdi1->width);
      ASSERT_EQ(stored.format, 2u);
      // The bars arrive as played: 191 (75%) and 0.
      EXPECT_EQ(stored.value, (Triple{kBars[bar].r, kBars[bar].g, kBars[bar].b}));
      const Triple rgb{TenBit(stored.value.c0, smpte), TenBit(stored.value.c1, smpte),
                       TenBit(stored.value.c2, smpte)};
      EXPECT_EQ(sdi1->At(x, sdi1->height / 2), YCbCrOfRgb(rgb, c.matrix, smpte)) << "bar " << bar;
    }
  }
}

// Dual link: both SDI connectors carry the frame store's RGB with every sample.
TEST_F(ConnectorTest, DualLinkCarriesFourFourFourOnBothConnectors) {
  Prefs({"sdi1-output=Dual Link SDI", "output-8bit-as=8-bit RGBA 4:4:4:4", "rgb-range=CGR"});
  Play();
  const std::optional<Captured> sdi1 = Capture("sdi1");
  const std::optional<Captured> sdi2 = Capture("sdi2");
  const BoardView board = Board();
  ASSERT_TRUE(sdi1 && sdi2);
  for (const Captured* link : {&*sdi1, &*sdi2}) {
    EXPECT_EQ(link->answer["sampling"], "4:4:4");
    EXPECT_EQ(link->answer["dualLink"], true);
    EXPECT_EQ(link->answer["components"], "RGB");
    for (int bar = 0; bar < 8; ++bar) {
      // Odd pixels too: a 4:4:4 link has a sample at each.
      const int x = BarCentre(bar, link->width) + 1;
      const StoredPixel stored = StoredAt(board, x, link->width);
      EXPECT_EQ(link->At(x, 540),
                (Triple{TenBit(stored.value.c0, false), TenBit(stored.value.c1, false),
                        TenBit(stored.value.c2, false)}))
          << "bar " << bar;
    }
  }
}

// Video + key: the key connector carries the alpha of the BGRA frame as luma (64 none, 940 full),
// Cb and Cr at 512; the fill connector the picture.
TEST_F(ConnectorTest, VideoAndKeyPutTheFramesAlphaOnTheKeyConnector) {
  struct Case {
    std::string choice;
    std::string keyOutput;
    std::string fillOutput;
  };
  for (const Case& c :
       {Case{"Video + Key (V)", "sdi2", "sdi1"}, Case{"Video + Key (K)", "sdi1", "sdi2"}}) {
    SCOPED_TRACE(c.choice);
    StopPlaying();  // the last case's play
    Prefs({"sdi1-output=" + c.choice, "output-8bit-as=8-bit RGBA 4:4:4:4", "rgb-range=CGR"});
    Play();
    const std::optional<Captured> key = Capture(c.keyOutput);
    const std::optional<Captured> fill = Capture(c.fillOutput);
    const ProcessResult status = RunProcess(ORVIK_CARD_BINARY, {"status"});
    // Read while the play goes on: the plug-in blanks the board when it stops.
    const BoardView board = Board();
    ASSERT_TRUE(key && fill);
    EXPECT_EQ(key->answer["components"], "key");
    EXPECT_NE(status.out.find((c.keyOutput == "sdi1" ? "SDI1: key" : "SDI2: key")),
              std::string::npos)
        << status.out;
    for (int bar = 0; bar < 8; ++bar) {
      const int x = BarCentre(bar, key->width);
      const StoredPixel stored = StoredAt(board, x, key->width);
      const int alpha = TenBit(stored.alpha, false);
      EXPECT_EQ(key->At(x, 540), (Triple{Rounded(64 + 876 * alpha / 1023.0, 0, 1023), 512, 512}));
      const Triple rgb{TenBit(stored.value.c0, false), TenBit(stored.value.c1, false),
                       TenBit(stored.value.c2, false)};
      EXPECT_EQ(fill->At(x, 540), YCbCrOfRgb(rgb, Matrix::Bt709, false)) << "bar " << bar;
    }
  }
}

// The converter's second picture on SDI2 in the secondary format (720x486 at 29.97i, bottom field
// first): the picture scaled to the raster and its colours brought from BT.709 to BT.601.
TEST_F(ConnectorTest, SecondPictureInTheSecondaryFormat) {
  Prefs({"primary-format=1080i59.94", "secondary-format=720x486 @ 29.97i",
         "sdi2-output=Single Link SDI - Secondary", "output-8bit-as=8-bit RGBA 4:4:4:4",
         "rgb-range=CGR"});
  Play();
  const std::optional<Captured> sdi2 = Capture("sdi2");
  const std::optional<Captured> sdi1 = Capture("sdi1");
  const BoardView board = Board();
  ASSERT_TRUE(sdi2 && sdi1);
  EXPECT_EQ(sdi2->width, 720);
  EXPECT_EQ(sdi2->height, 486);
  EXPECT_EQ(sdi2->answer["fieldOrder"], "bottom field first");
  EXPECT_EQ(sdi1->width, 1920);
  for (int bar = 0; bar < 8; ++bar) {
    const StoredPixel stored = StoredAt(board, BarCentre(bar, 1920), 1920);
    const Triple hd = YCbCrOfRgb({TenBit(stored.value.c0, false), TenBit(stored.value.c1, false),
                                  TenBit(stored.value.c2, false)},
                                 Matrix::Bt709, false);
    // The same colour in BT.601, from the HD codes through E'R, E'G, E'B, rounded once.
    const double y = (hd.c0 - 64) / 876.0, pb = (hd.c1 - 512) / 896.0, pr = (hd.c2 - 512) / 896.0;
    const double r = y + 2 * (1 - Kr(Matrix::Bt709)) * pr;
    const double b = y + 2 * (1 - Kb(Matrix::Bt709)) * pb;
    const double g = (y - Kr(Matrix::Bt709) * r - Kb(Matrix::Bt709) * b) /
                     (1 - Kr(Matrix::Bt709) - Kb(Matrix::Bt709));
    const double sy = 0.299 * r + 0.587 * g + 0.114 * b;
    const Triple sd{Rounded(64 + 876 * sy, 4, 1019),
                    Rounded(512 + 896 * (b - sy) / (2 * (1 - 0.114)), 4, 1019),
                    Rounded(512 + 896 * (r - sy) / (2 * (1 - 0.299)), 4, 1019)};
    EXPECT_EQ(sdi2->At(BarCentre(bar, 720), 243), sd) << "bar " << bar;
    EXPECT_EQ(sdi1->At(BarCentre(bar, 1920), 540), hd) << "bar " << bar;
  }
}

// The keyer, set up with the board tool as the plug-in's keyer leaves it (the key image in
// channel 2, crosspoint to the mixer, the level in register 11): where the key image is opaque
// the mix is background + (key image - background) x level, where it is transparent the
// background; at the levels the keyer writes for 0, 50 and 100 percent.
TEST_F(ConnectorTest, KeyerMixesTheKeyImageOverThePictureAtItsLevel) {
  // The bars as a raw frame of format 2 (B, G, R, A).
  std::vector<char> frame(std::size_t(kBarsWidth) * kBarsHeight * 4);
  for (int y = 0; y < kBarsHeight; ++y) {
    for (int x = 0; x < kBarsWidth; ++x) {
      const Rgb8 c = kBars[x * 8 / kBarsWidth];
      char* at = frame.data() + (std::size_t(y) * kBarsWidth + x) * 4;
      at[0] = char(c.b), at[1] = char(c.g), at[2] = char(c.r), at[3] = char(255);
    }
  }
  const std::string framePath = (dir_ / "bars.bin").string();
  std::ofstream(framePath, std::ios::binary).write(frame.data(), std::streamsize(frame.size()));
  const ProcessResult write =
      RunProcess(ORVIK_CARD_BINARY, {"write", framePath, "--format", "2", "--force"});
  ASSERT_EQ(write.exitCode, 0) << write.err;

  // The key image: 75% red, opaque in the left half, transparent in the right, in frame 2.
  constexpr std::uint32_t kKeyFrame = 2;
  BoardView board = Board();
  auto memory = board.MutableFrameMemory();
  for (int y = 0; y < kBarsHeight; ++y) {
    for (int x = 0; x < kBarsWidth; ++x) {
      std::byte* at =
          memory.data() + kKeyFrame * kFrameBytes + (std::size_t(y) * kBarsWidth + x) * 4;
      at[0] = std::byte{0}, at[1] = std::byte{0}, at[2] = std::byte{191};
      at[3] = std::byte{static_cast<unsigned char>(x < kBarsWidth / 2 ? 255 : 0)};
    }
  }
  const auto regs = [](std::vector<std::string> args) {
    args.insert(args.begin(), "regs");
    args.push_back("--force");
    const ProcessResult run = RunProcess(ORVIK_CARD_BINARY, args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
  };
  regs({"write", "5", "4", "0x5E", "0"});  // channel 2 in format 2
  regs({"write", "7", std::to_string(kKeyFrame)});
  regs({"write", "140", "143", "0xFF0000", "16"});  // second stage <- channel 2's RGB
  // Mixer: foreground <- 16, its key <- 17, background <- 5 (the picture), background key <- 17.
  regs({"write", "139", std::to_string(16 | 17 << 8 | 5 << 16 | 17 << 24)});
  regs({"write", "138", "18", "0xFF00", "8"});  // SDI1 <- the mixer

  const Triple red = YCbCrOfRgb({TenBit(191, false), 0, 0}, Matrix::Bt709, false);
  for (const std::uint32_t level : {0u, 32767u, 65534u}) {
    SCOPED_TRACE(level);
    regs({"write", "11", std::to_string(level)});
    const std::optional<Captured> sdi1 = Capture("sdi1");
    ASSERT_TRUE(sdi1);
    EXPECT_EQ(sdi1->answer["carries"], "YCbCr 4:2:2 10-bit, through the mixer");
    const double k = level / 65535.0;
    for (int bar = 0; bar < 8; ++bar) {
      const int x = BarCentre(bar, kBarsWidth);
      const Rgb8 c = kBars[bar];
      const Triple back = YCbCrOfRgb({TenBit(c.r, false), TenBit(c.g, false), TenBit(c.b, false)},
                                     Matrix::Bt709, false);
      const Triple expected = x < kBarsWidth / 2
                                  ? Triple{int(std::lround(back.c0 + (red.c0 - back.c0) * k)),
                                           int(std::lround(back.c1 + (red.c1 - back.c1) * k)),
                                           int(std::lround(back.c2 + (red.c2 - back.c2) * k))}
                                  : back;
      EXPECT_EQ(sdi1->At(x, 540), expected) << "bar " << bar;
    }
  }
}

// A connector whose field names source 0 carries no signal, and one naming a source the board
// does not have is reported, not guessed: capture refuses both, status says so.
TEST_F(ConnectorTest, NoSignalAndUnknownSourcesAreReported) {
  std::vector<char> frame(std::size_t(kBarsWidth) * kBarsHeight * 4, char(100));
  const std::string framePath = (dir_ / "grey.bin").string();
  std::ofstream(framePath, std::ios::binary).write(frame.data(), std::streamsize(frame.size()));
  ASSERT_EQ(
      RunProcess(ORVIK_CARD_BINARY, {"write", framePath, "--format", "2", "--force"}).exitCode, 0);
  struct Case {
    std::uint32_t analogSource;
    std::string capturedError;
    std::string statusText;
  };
  for (const Case& c : {Case{0, "Analog carries no signal", "Analog: no signal"},
                        Case{99, "names source 99", "Analog: field 138.0"}}) {
    SCOPED_TRACE(c.analogSource);
    ASSERT_EQ(RunProcess(ORVIK_CARD_BINARY, {"regs", "write", "138", std::to_string(c.analogSource),
                                             "0xFF", "0", "--force"})
                  .exitCode,
              0);
    const ProcessResult capture =
        RunProcess(ORVIK_CARD_BINARY, {"capture", (dir_ / "a.png").string(), "--output", "analog"});
    EXPECT_EQ(capture.exitCode, 1);
    EXPECT_NE(capture.err.find(c.capturedError), std::string::npos) << capture.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a.png"));
    const ProcessResult status = RunProcess(ORVIK_CARD_BINARY, {"status"});
    EXPECT_NE(status.out.find(c.statusText), std::string::npos) << status.out;
    // SDI1 still carries the picture.
    EXPECT_NE(status.out.find("SDI1: 1920x1080"), std::string::npos) << status.out;
    const Json answer =
        Json::parse(RunProcess(ORVIK_CARD_BINARY, {"status", "--json"}).out, nullptr, false);
    ASSERT_FALSE(answer.is_discarded());
    const Json& connectors = answer["boards"][0]["connectors"];
    EXPECT_EQ(connectors["sdi1"]["signal"], true);
    if (c.analogSource == 0) {
      EXPECT_EQ(connectors["analog"]["signal"], false);
    } else {
      EXPECT_NE(connectors["analog"]["problem"].get<std::string>().find("source 99"),
                std::string::npos);
    }
  }
}

// A board whose second output is HDMI (field 141.2) shows it as HDMI, and an SDI2 it has not got
// is refused with the connector to ask for instead; a board with SDI2 the other way round.
TEST_F(ConnectorTest, TheSecondOutputIsTheOneTheBoardHas) {
  struct Case {
    std::string rig;
    std::string present;
    std::string absent;
  };
  for (const Case& c :
       {Case{"4:0x10266400", "hdmi", "sdi2"}, Case{"4:0x10196500", "sdi2", "hdmi"}}) {
    SCOPED_TRACE(c.rig);
    rig_.reset();
    rig_.emplace(c.rig);
    std::vector<char> frame(std::size_t(kBarsWidth) * kBarsHeight * 4, char(60));
    const std::string framePath = (dir_ / "grey.bin").string();
    std::ofstream(framePath, std::ios::binary).write(frame.data(), std::streamsize(frame.size()));
    const ProcessResult write =
        RunProcess(ORVIK_CARD_BINARY, {"write", framePath, "--format", "2", "--force"});
    ASSERT_EQ(write.exitCode, 0) << write.err;
    const std::optional<Captured> present = Capture(c.present);
    ASSERT_TRUE(present);
    EXPECT_EQ(present->answer["output"], c.present);
    // 8-bit 60 at CGR levels (244) through BT.709: a grey's luma, chroma neutral.
    EXPECT_EQ(present->At(960, 540),
              YCbCrOfRgb({TenBit(60, false), TenBit(60, false), TenBit(60, false)}, Matrix::Bt709,
                         false));
    const ProcessResult absent = RunProcess(
        ORVIK_CARD_BINARY, {"capture", (dir_ / "absent.png").string(), "--output", c.absent});
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_NE(absent.err.find("--output " + c.present), std::string::npos) << absent.err;
  }
}

}  // namespace
