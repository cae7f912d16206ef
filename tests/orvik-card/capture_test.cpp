// `orvik-card capture` as a user runs it: frames and registers are put on the simulated board
// directly, the tool runs as its own process, and its PNG is read back with OpenImageIO.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "build_tree_paths.h"
#include "process_runner.h"
#include "services_test_support.h"
#include "sim/sim_control.h"

namespace {

using orvik::sim::BoardView;
using orvik::sim::ScopedTestRig;
using orvik::test::ProcessResult;
using orvik::test::RunProcess;

// Runs the built orvik-card binary as a separate process, so every test sees the tool exactly as a
// user would: only its exit code, its stderr text in err, and the files it writes.
ProcessResult OrvikCard(const std::vector<std::string>& args) {
  return RunProcess(ORVIK_CARD_BINARY, args);
}

// The default rig's board (type 4, 0x10196500) keeps 8 MiB frames at geometries 0 to 7.
constexpr int kBoardType = 4;
// Frame stride in frame memory: frame n begins at n times this many bytes, as
// RawIsTheOutputFrameAsStored relies on when it fills frames 0 to 2 and compares against frame 2.
constexpr std::size_t kSmallGeometryFrameBytes = 0x800000;

// Register indices that SetOutput writes; FailedReads also makes two of them refuse reads.
constexpr std::uint32_t kVideoRegister = 0;
constexpr std::uint32_t kChannel1Control = 1;
constexpr std::uint32_t kChannel1OutputFrame = 3;

// Plain ints rather than bytes, so deviations can be computed by subtraction without wrapping.
struct Rgb {
  int r, g, b;
};

enum class Matrix { Bt601, Bt709 };

// Studio-range Y, Cb, Cr of an 8-bit R, G, B colour, at `levels` = 1 (8-bit) or 4 (10-bit).
struct YCbCr {
  std::uint32_t y, cb, cr;
};
// Converts through normalised R, G, B and the matrix's Kr and Kb, then scales to studio range and
// multiplies by levels before rounding. For example, white at levels 4 gives y = 1 and pb = pr =
// 0, so Y = 235 * 4 = 940 and Cb = Cr = 128 * 4 = 512; black gives Y = 64, Cb = Cr = 512.
YCbCr StudioYCbCr(Rgb c, Matrix matrix, double levels) {
  const double kr = matrix == Matrix::Bt601 ? 0.299 : 0.2126;
  const double kb = matrix == Matrix::Bt601 ? 0.114 : 0.0722;
  const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  const double y = kr * r + (1 - kr - kb) * g + kb * b;
  const double pb = (b - y) / (2 * (1 - kb));
  const double pr = (r - y) / (2 * (1 - kr));
  const auto level = [levels](double v) {
    return static_cast<std::uint32_t>(std::lround(v * levels));
  };
  return {level(16 + 219 * y), level(128 + 224 * pb), level(128 + 224 * pr)};
}

// One raster line of `words` words holding `pixels` pixels of one colour, in a frame-buffer format.
std::vector<std::uint32_t> SolidLine(std::uint32_t format, std::uint32_t words,
                                     std::uint32_t pixels, Rgb c, Matrix matrix) {
  // Words beyond those filled stay zero, e.g. 720-line format 0 fills (1280 + 5) / 6 * 4 = 856 of
  // its 864 words.
  std::vector<std::uint32_t> line(words, 0);
  switch (format) {
    // One colour makes every group identical, so the four packed words just repeat; pixel counts
    // round up to whole groups, e.g. 1920 pixels gives 320 groups, 1280 words.
    case 0: {  // six pixels in four words: Cb0 Y0 Cr0 | Y1 Cb2 Y2 | Cr2 Y3 Cb4 | Y4 Cr4 Y5
      const YCbCr v = StudioYCbCr(c, matrix, 4);
      const std::uint32_t group[4] = {v.cb | v.y << 10 | v.cr << 20, v.y | v.cb << 10 | v.y << 20,
                                      v.cr | v.y << 10 | v.cb << 20, v.y | v.cr << 10 | v.y << 20};
      for (std::uint32_t i = 0; i < (pixels + 5) / 6 * 4; ++i) line[i] = group[i % 4];
      break;
    }
    case 1: {  // bytes Cb, Y, Cr, Y
      // Two pixels share one word, so pixels / 2 words are filled: 1920 pixels give 960.
      const YCbCr v = StudioYCbCr(c, matrix, 1);
      std::fill_n(line.begin(), pixels / 2, v.cb | v.y << 8 | v.cr << 16 | v.y << 24);
      break;
    }
    case 2:  // bytes B, G, R, A
      std::fill_n(line.begin(), pixels,
                  static_cast<std::uint32_t>(c.b | c.g << 8 | c.r << 16) | 0xFFu << 24);
      break;
    case 4:  // 10-bit R, G, B from bit 0 up; the two top bits set as the output engine sets them
      // Multiplying by 4 widens 8-bit to 10-bit, e.g. 255 becomes 1020; the 8-bit readback can
      // then recover the colour exactly, hence tolerance 0.
      std::fill_n(line.begin(), pixels,
                  0xC0000000u | static_cast<std::uint32_t>(c.b * 4) << 20 |
                      static_cast<std::uint32_t>(c.g * 4) << 10 |
                      static_cast<std::uint32_t>(c.r * 4));
      break;
    default:
      // Unsupported formats fail the test but still return an all-zero line, so the caller keeps
      // running.
      ADD_FAILURE() << "no solid line for format " << format;
  }
  return line;
}

// Writes each word little-endian, least significant byte first, whatever the host order; offset is
// in bytes and the caller must keep offset + 4 * words.size() within memory.
void StoreWords(std::span<std::byte> memory, std::size_t offset,
                const std::vector<std::uint32_t>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (std::size_t b = 0; b < 4; ++b) {
      memory[offset + 4 * i + b] = static_cast<std::byte>(words[i] >> (8 * b));
    }
  }
}

struct Picture {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;
  // Assumes three interleaved 8-bit channels per pixel, so callers check channels before calling.
  Rgb At(int x, int row) const {
    const std::size_t i = (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) *
                          3;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }
};

// Returns nullopt when the file cannot be opened or read; for anything but 3-channel 8-bit it
// returns the dimensions with no pixels, which lets a test report the channel count instead of
// failing to read.
std::optional<Picture> ReadPng(const std::filesystem::path& path) {
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path.string());
  if (!in) return std::nullopt;
  const OIIO::ImageSpec layout = in->spec_dimensions(0);
  Picture picture{layout.width, layout.height, layout.nchannels, {}};
  // Channel count and width and height are already filled, so the caller's channels assertion
  // shows what came back.
  if (layout.nchannels != 3 || layout.format != OIIO::TypeDesc::UINT8) return picture;
  picture.pixels.resize(static_cast<std::size_t>(layout.width) *
                        static_cast<std::size_t>(layout.height) * 3);
  if (!in->read_image(0, 0, 0, 3, OIIO::TypeDesc::UINT8, picture.pixels.data()))
    return std::nullopt;
  return picture;
}

std::vector<std::byte> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as no bytes, so a missing file shows up as a size mismatch
  // rather than an exception.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> result(bytes.size());
  std::memcpy(result.data(), bytes.data(), bytes.size());
  return result;
}

// How far the picture strays from one colour, over every pixel.
int LargestDeviation(const Picture& picture, Rgb want) {
  // Largest absolute difference of any single channel; an empty picture gives 0.
  int largest = 0;
  for (int row = 0; row < picture.height; ++row) {
    for (int x = 0; x < picture.width; ++x) {
      const Rgb got = picture.At(x, row);
      largest = std::max(
          {largest, std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
    }
  }
  return largest;
}

// The board's video registers: standard, geometry and a rate code of 4 (29.97) in register 0,
// the frame-buffer format in channel 1's control register and the frame on output.
void SetOutput(BoardView& board, std::uint32_t standard, std::uint32_t geometry,
               std::uint32_t format, std::uint32_t outputFrame) {
  // Packs the rate code in the low bits, geometry from bit 3 and standard from bit 7; e.g.
  // standard 0, geometry 8 gives 4 | 64 = 0x44.
  board.SetRegister(kVideoRegister, 4 | geometry << 3 | standard << 7);
  // The format's low four bits go to bits 1 to 4 and its bit 4 to bit 6; format 24 (binary 11000)
  // becomes 8 << 1 | 1 << 6 = 80.
  board.SetRegister(kChannel1Control, (format & 0xF) << 1 | ((format >> 4) & 1) << 6);
  board.SetRegister(kChannel1OutputFrame, outputFrame);
}

// A raster as the card lays it out, and where a monitor's picture lies in it.
struct Raster {
  const char* name;
  std::uint32_t standard;
  std::uint32_t geometry;
  std::uint32_t format;
  std::uint32_t lines;
  // Words per stored line, which can exceed what the pixels need; byte offset of a line is line *
  // words * 4.
  std::uint32_t words;
  std::uint32_t pixels;
  // First stored line of the picture; the VANC rows store 32 or 12 extra lines ahead of the 1080
  // picture lines, so the picture is the raster's last 1080 lines.
  std::uint32_t pictureFirst;
  std::uint32_t pictureLines;
  int tolerance;  // what the format's rounding allows, in 8-bit levels
  Rgb colour;
};

// Tests index this table directly: 0 is 1080 10-bit YCbCr, 2 is 1080 BGRA and 7 is 525 10-bit
// YCbCr, so reordering it changes what those tests check.
constexpr Raster kRasters[] = {
    {"1080 10-bit YCbCr", 0, 0, 0, 1080, 1280, 1920, 0, 1080, 1, {200, 40, 120}},
    {"1080 8-bit YCbCr", 0, 0, 1, 1080, 960, 1920, 0, 1080, 2, {16, 180, 235}},
    {"1080 8-bit BGRA", 0, 0, 2, 1080, 1920, 1920, 0, 1080, 0, {200, 40, 120}},
    {"1080 10-bit RGB", 0, 0, 4, 1080, 1920, 1920, 0, 1080, 0, {255, 1, 128}},
    {"720 10-bit YCbCr", 1, 1, 0, 720, 864, 1280, 0, 720, 1, {16, 180, 235}},
    {"1080 VANC 10-bit YCbCr", 0, 8, 0, 1112, 1280, 1920, 32, 1080, 1, {90, 90, 90}},
    {"1080 VANC 8-bit BGRA", 0, 8, 2, 1092, 1920, 1920, 12, 1080, 0, {16, 180, 235}},
    {"525 10-bit YCbCr", 2, 2, 0, 486, 480, 720, 0, 486, 1, {200, 40, 120}},
    {"525 8-bit YCbCr", 2, 2, 1, 486, 360, 720, 0, 486, 2, {230, 30, 60}},
    {"625 10-bit RGB", 3, 3, 4, 576, 720, 720, 0, 576, 0, {3, 250, 77}},
};

class Capture : public orvik::test::IsolatedServices {
 protected:
  // rig_ is already constructed as a member when SetUp runs, so the board exists by the time
  // Attach looks for type 4 at position 0.
  void SetUp() override {
    IsolatedServices::SetUp();
    board_ = BoardView::Attach(kBoardType, 0);
    ASSERT_TRUE(board_.has_value());
  }

  // Writes frame 0 line by line: the picture lines in `picture`, the others in `outside`.
  void WriteFrame(const Raster& raster, Rgb picture, Rgb outside, Matrix matrix) {
    // Both lines are packed once and reused for every stored line, since each is the same for the
    // whole frame.
    const auto inside = SolidLine(raster.format, raster.words, raster.pixels, picture, matrix);
    const auto other = SolidLine(raster.format, raster.words, raster.pixels, outside, matrix);
    const std::span<std::byte> memory = board_->MutableFrameMemory();
    // Frame 0 starts at offset 0, matching the output frame 0 that the tests pass to SetOutput.
    for (std::uint32_t line = 0; line < raster.lines; ++line) {
      const bool shown =
          line >= raster.pictureFirst && line < raster.pictureFirst + raster.pictureLines;
      StoreWords(memory, std::size_t{line} * raster.words * 4, shown ? inside : other);
    }
  }

  // Keeps every output file under the fixture's Root(), so runs do not share files.
  std::filesystem::path Out(const std::string& name) const { return Root() / name; }

  // Declared before board_, so the rig outlives the view attached to it.
  ScopedTestRig rig_;
  std::optional<BoardView> board_;
};

TEST_F(Capture, SolidColourOfEveryFormatAndRasterComesBackAsRgb) {
  // Green outside the picture makes any captured non-picture line push the deviation far past
  // every tolerance.
  constexpr Rgb kOutsidePicture = {0, 255, 0};
  for (const Raster& raster : kRasters) {
    SCOPED_TRACE(raster.name);
    // Standards 2 and 3 are the 525- and 625-line ones and are packed with BT.601, the rest with
    // BT.709, so the readback matches only if the tool picks the same matrix.
    const Matrix matrix =
        raster.standard == 2 || raster.standard == 3 ? Matrix::Bt601 : Matrix::Bt709;
    SetOutput(*board_, raster.standard, raster.geometry, raster.format, 0);
    WriteFrame(raster, raster.colour, kOutsidePicture, matrix);
    const ProcessResult run =
        OrvikCard({"capture", "--output", "framestore", Out("solid.png").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::optional<Picture> picture = ReadPng(Out("solid.png"));
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->channels, 3);
    // Width is the raster's pixel count and height only the picture lines, so VANC lines must be
    // dropped.
    ASSERT_EQ(picture->width, static_cast<int>(raster.pixels));
    ASSERT_EQ(picture->height, static_cast<int>(raster.pictureLines));
    EXPECT_LE(LargestDeviation(*picture, raster.colour), raster.tolerance);
  }
}

// The same stored Y, Cb, Cr is a different colour on a 525-line output (BT.601) than on a
// 1080-line one (BT.709).
TEST_F(Capture, MatrixFollowsTheVideoStandard) {
  constexpr Rgb kColour = {230, 30, 60};
  const Raster& sd = kRasters[7];
  const Raster& hd = kRasters[0];
  SetOutput(*board_, sd.standard, sd.geometry, sd.format, 0);
  // Both frames are packed with BT.601; only the SD output decodes back to the colour, while the
  // HD output, read with BT.709, must land at least 10 levels away.
  WriteFrame(sd, kColour, kColour, Matrix::Bt601);
  ASSERT_EQ(OrvikCard({"capture", "--output", "framestore", Out("sd.png").string()}).exitCode, 0);

  SetOutput(*board_, hd.standard, hd.geometry, hd.format, 0);
  WriteFrame(hd, kColour, kColour, Matrix::Bt601);
  ASSERT_EQ(OrvikCard({"capture", "--output", "framestore", Out("hd.png").string()}).exitCode, 0);

  const auto sdPicture = ReadPng(Out("sd.png"));
  const auto hdPicture = ReadPng(Out("hd.png"));
  ASSERT_TRUE(sdPicture && hdPicture);
  EXPECT_LE(LargestDeviation(*sdPicture, kColour), 1);
  EXPECT_GE(LargestDeviation(*hdPicture, kColour), 10);
}

// With bit 10 of the channel's control register set the card reads the frame bottom-up: the last
// line stored is the top of the picture. The raw bytes stay as stored.
TEST_F(Capture, BottomUpFrameIsShownTheWayTheCardReadsIt) {
  constexpr Rgb kStoredFirst = {200, 40, 120};
  constexpr Rgb kStoredLast = {16, 180, 235};
  // BGRA stores 8-bit R, G, B unchanged, so exact equality can be tested.
  const Raster& raster = kRasters[2];  // 1080 lines, 8-bit BGRA: exact colours
  SetOutput(*board_, raster.standard, raster.geometry, raster.format, 0);
  const auto first =
      SolidLine(raster.format, raster.words, raster.pixels, kStoredFirst, Matrix::Bt709);
  const auto last =
      SolidLine(raster.format, raster.words, raster.pixels, kStoredLast, Matrix::Bt709);
  const std::span<std::byte> memory = board_->MutableFrameMemory();
  // Top half of storage holds kStoredFirst and bottom half kStoredLast, so a flipped read puts
  // kStoredLast in row 0.
  for (std::uint32_t line = 0; line < raster.lines; ++line) {
    StoreWords(memory, std::size_t{line} * raster.words * 4,
               line < raster.lines / 2 ? first : last);
  }
  // Sets only bit 10 on top of what SetOutput wrote, keeping the format bits intact.
  board_->SetRegister(kChannel1Control, board_->Register(kChannel1Control) | 1u << 10);

  const ProcessResult run =
      OrvikCard({"capture", "--output", "framestore", Out("flip.png").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::optional<Picture> picture = ReadPng(Out("flip.png"));
  ASSERT_TRUE(picture.has_value());
  const auto same = [](Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
  EXPECT_TRUE(same(picture->At(0, 0), kStoredLast));
  EXPECT_TRUE(same(picture->At(0, picture->height - 1), kStoredFirst));
}

// Every line an SD output carries is in the picture: each raster line gets its own grey, and the
// picture's rows are the raster's lines from the first active line to the last, none dropped.
TEST_F(Capture, EverySdLineOfEveryGeometryIsInThePicture) {
  struct SdRaster {
    std::uint32_t standard;
    std::uint32_t geometry;
    std::uint32_t lines;  // the raster, VANC included
    std::uint32_t activeLines;
  };
  // For each standard, the first raster has no VANC and the others add lines above the active
  // picture: 508 - 486 = 22 leading lines.
  constexpr SdRaster kSdRasters[] = {
      {2, 2, 486, 486}, {2, 6, 508, 486}, {2, 14, 514, 486},
      {3, 3, 576, 576}, {3, 7, 598, 576}, {3, 15, 612, 576},
  };
  struct FormatWords {
    std::uint32_t format;
    std::uint32_t words;
    int tolerance;
  };
  // Words per 720-pixel line: format 0 needs (720 + 5) / 6 * 4 = 480, format 1 needs 360, formats
  // 2 and 4 one word per pixel.
  constexpr FormatWords kFormats[] = {{0, 480, 1}, {1, 360, 2}, {2, 720, 0}, {4, 720, 0}};
  // Neighbouring lines differ by far more than any format's rounding.
  const auto greyOfLine = [](std::uint32_t line) { return static_cast<int>(20 + line * 37 % 200); };

  for (const SdRaster& sd : kSdRasters) {
    for (const FormatWords& f : kFormats) {
      SCOPED_TRACE("standard " + std::to_string(sd.standard) + " geometry " +
                   std::to_string(sd.geometry) + " format " + std::to_string(f.format));
      SetOutput(*board_, sd.standard, sd.geometry, f.format, 0);
      const std::span<std::byte> memory = board_->MutableFrameMemory();
      // At most 200 distinct greys occur (20 to 219), so caching avoids repacking every one of up
      // to 612 lines.
      std::map<int, std::vector<std::uint32_t>> lineOfGrey;  // each grey's line packed once
      for (std::uint32_t line = 0; line < sd.lines; ++line) {
        const int grey = greyOfLine(line);
        auto [packed, added] = lineOfGrey.try_emplace(grey);
        if (added)
          packed->second = SolidLine(f.format, f.words, 720, {grey, grey, grey}, Matrix::Bt601);
        StoreWords(memory, std::size_t{line} * f.words * 4, packed->second);
      }
      const ProcessResult run =
          OrvikCard({"capture", "--output", "framestore", Out("sd.png").string(), "--raw",
                     Out("sd.bin").string()});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      // The raw file carries the whole raster, VANC included: e.g. 508 * 480 * 4 bytes for
      // geometry 6 in format 0.
      EXPECT_EQ(ReadFile(Out("sd.bin")).size(), std::size_t{sd.lines} * f.words * 4);
      const std::optional<Picture> picture = ReadPng(Out("sd.png"));
      ASSERT_TRUE(picture.has_value());
      ASSERT_EQ(picture->width, 720);
      ASSERT_EQ(picture->height, static_cast<int>(sd.activeLines));
      const std::uint32_t firstActive = sd.lines - sd.activeLines;
      for (int row = 0; row < picture->height; ++row) {
        const int want = greyOfLine(firstActive + static_cast<std::uint32_t>(row));
        // Checks both edge columns so a shifted or shortened line would show.
        for (const int x : {0, 719}) {
          const Rgb got = picture->At(x, row);
          ASSERT_LE(
              std::max({std::abs(got.r - want), std::abs(got.g - want), std::abs(got.b - want)}),
              f.tolerance)
              << "row " << row << " column " << x;
        }
      }
    }
  }
}

TEST_F(Capture, RawIsTheOutputFrameAsStored) {
  const std::span<std::byte> memory = board_->MutableFrameMemory();
  ASSERT_GE(memory.size(), 3 * kSmallGeometryFrameBytes);
  // Every frame different, so that the wrong one cannot pass for the shown one.
  std::uint32_t state = 0x9E3779B9;
  for (std::byte& b : memory.first(3 * kSmallGeometryFrameBytes)) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::byte>(state >> 24);
  }
  const Raster& raster = kRasters[0];
  constexpr std::uint32_t kShownFrame = 2;
  SetOutput(*board_, raster.standard, raster.geometry, raster.format, kShownFrame);

  const ProcessResult run = OrvikCard({"capture", "--output", "framestore", Out("raw.png").string(),
                                       "--raw", Out("raw.bin").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::byte> raw = ReadFile(Out("raw.bin"));
  // 1080 * 1280 * 4 = 5,529,600 bytes, less than the 8 MiB stride, so the raw file is only the
  // used part of frame 2.
  const std::size_t frameSize = std::size_t{raster.lines} * raster.words * 4;
  ASSERT_EQ(raw.size(), frameSize);
  const std::span<const std::byte> shown =
      board_->FrameMemory().subspan(kShownFrame * kSmallGeometryFrameBytes, frameSize);
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), shown.begin()));

  const ProcessResult equalsForm =
      OrvikCard({"capture", "--output", "framestore", Out("raw2.png").string(),
                 "--raw=" + Out("raw2.bin").string()});
  ASSERT_EQ(equalsForm.exitCode, 0) << equalsForm.err;
  // The --raw=PATH spelling must produce the identical bytes to --raw PATH.
  EXPECT_EQ(ReadFile(Out("raw2.bin")), raw);
}

TEST_F(Capture, BlackPatternInTenBitYCbCrRepeatsTheBlackWords) {
  const ProcessResult pattern = OrvikCard({"pattern", "8", "--format", "0"});
  ASSERT_EQ(pattern.exitCode, 0) << pattern.err;
  const ProcessResult run = OrvikCard(
      {"capture", "--output", "framestore", Out("x.png").string(), "--raw", Out("x.bin").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const std::vector<std::byte> raw = ReadFile(Out("x.bin"));
  // The pattern is 1080 lines of 1280 words in format 0, the same size a 1080 10-bit YCbCr capture
  // produces.
  ASSERT_EQ(raw.size(), std::size_t{1080} * 1280 * 4);
  std::size_t strays = 0;
  for (std::size_t i = 0; i < raw.size() / 4; ++i) {
    std::uint32_t word = 0;
    std::memcpy(&word, raw.data() + 4 * i, 4);
    // With black's Y = 64 and Cb = Cr = 512, the packing gives 512 | 64 << 10 | 512 << 20 =
    // 0x20010200 and 64 | 512 << 10 | 64 << 20 = 0x04080040; Cb equals Cr, so the four-word group
    // reduces to these two alternating.
    if (word != (i % 2 == 0 ? 0x20010200u : 0x04080040u)) ++strays;
  }
  EXPECT_EQ(strays, 0u);
  const auto picture = ReadPng(Out("x.png"));
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(LargestDeviation(*picture, {0, 0, 0}), 0);
}

// A capture reads: it leaves every card and driver-held register, the frames and the loaded
// bit-file as they were, whatever the board was set to.
TEST_F(Capture, ChangesNothingOnTheBoard) {
  ASSERT_EQ(OrvikCard({"pattern", "0", "--format", "1"}).exitCode, 0);
  // Captures 4096 + 1024 = 5120 register values; the failure message maps indices 4096 and up back
  // to registers from 10000.
  const auto snapshot = [this] {
    std::vector<std::uint32_t> registers;
    for (std::uint32_t reg = 0; reg < 4096; ++reg) registers.push_back(board_->Register(reg));
    for (std::uint32_t reg = 10000; reg < 11024; ++reg) registers.push_back(board_->Register(reg));
    return registers;
  };
  const std::vector<std::uint32_t> before = snapshot();
  const std::uint32_t bitfileBefore = board_->LoadedBitfile();
  const std::vector<std::byte> framesBefore(board_->FrameMemory().begin(),
                                            board_->FrameMemory().end());

  const ProcessResult run = OrvikCard(
      {"capture", "--output", "framestore", Out("c.png").string(), "--raw", Out("c.bin").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  const std::vector<std::uint32_t> after = snapshot();
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i], before[i]) << "register " << (i < 4096 ? i : i - 4096 + 10000);
  }
  EXPECT_EQ(board_->LoadedBitfile(), bitfileBefore);
  EXPECT_TRUE(std::equal(framesBefore.begin(), framesBefore.end(), board_->FrameMemory().begin()));
  // The tool must have released every handle on the board by the time it exits.
  EXPECT_EQ(board_->OpenHandleCount(), 0u);
}

TEST_F(Capture, FormatsItCannotShowAreNamedAndWriteNothing) {
  struct Case {
    std::uint32_t format;
    const char* named;
  };
  // Format 24 needs bit 4, so SetOutput puts it partly in bit 6; the tool must report it as
  // unnamed rather than mistaking it for format 8.
  const Case cases[] = {
      {3, "\"8 Bit RGBA\""}, {8, "\"10 Bit YCbCr - DPX compatible\""}, {24, "unnamed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    SetOutput(*board_, 0, 0, c.format, 0);
    const ProcessResult run = OrvikCard({"capture", "--output", "framestore",
                                         Out("no.png").string(), "--raw", Out("no.bin").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("format " + std::to_string(c.format) + " "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    // The message must list the supported formats, the same four SolidLine packs.
    EXPECT_NE(run.err.find("0, 1, 2 and 4"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(Out("no.png")));
    EXPECT_FALSE(std::filesystem::exists(Out("no.bin")));
  }
}

// A board that will not answer leaves no half-written files behind.
TEST_F(Capture, FailedReadsWriteNothing) {
  SetOutput(*board_, 0, 0, 0, 0);
  struct Case {
    const char* name;
    bool failDma;
    std::optional<std::uint32_t> failRegister;
    const char* reason;
  };
  const Case cases[] = {
      {"DMA refused", true, std::nullopt, "cannot read frame 0"},
      {"output frame register refused", false, kChannel1OutputFrame, "cannot read channel 1"},
      {"video register refused", false, kVideoRegister, "cannot read channel 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults are set just for this run and cleared right after it, before any check, so each case
    // and the following tests start with a board that answers.
    board_->FailDma(c.failDma);
    board_->FailRegister(c.failRegister);
    const ProcessResult run = OrvikCard({"capture", "--output", "framestore", Out("f.png").string(),
                                         "--raw", Out("f.bin").string()});
    board_->FailDma(false);
    board_->FailRegister(std::nullopt);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(Out("f.png")));
    EXPECT_FALSE(std::filesystem::exists(Out("f.bin")));
  }
}

TEST_F(Capture, ArgumentsThatMakeNoSense) {
  const std::vector<std::vector<std::string>> cases = {
      {"capture"},
      {"capture", "a.png", "b.png"},
      {"capture", "a.tif"},
      {"capture", "a.png", "--raw"},
      {"capture", "a.png", "--colour"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size() > 1 ? args[1] : "no file");
    const ProcessResult run = OrvikCard(args);
    // Bad arguments exit with 2 and print usage, kept apart from the exit code 1 that board and
    // format errors give.
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("orvik-card capture OUT.png"), std::string::npos) << run.err;
  }
  const ProcessResult noBoard =
      OrvikCard({"capture", "--output", "framestore", Out("a.png").string(), "--board", "5"});
  EXPECT_EQ(noBoard.exitCode, 1);
  EXPECT_NE(noBoard.err.find("no board at position 5"), std::string::npos) << noBoard.err;
}

}  // namespace
