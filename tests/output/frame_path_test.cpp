// Host images through the output manager into the simulated board's frame memory: every written
// frame-buffer format against hand-worked words, the row order each board asks for, the 480-line
// picture inside the 486-line raster, stretching, the all-zero frame, and stored records whose
// geometry cannot be trusted.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "engine_test_support.h"

namespace {

using namespace engine_test;

constexpr char kFormat1080[] = "1920x1080 @ 29.97i";
constexpr std::size_t kRow1080Rgba = 1920 * 4;

// Configures channel 0 of the board at position 0 in the stored record (read back by the card
// output before each frame), sends a first frame so that the board is set up, and aims the next
// frame at frame 0.
struct FrameBench {
  explicit FrameBench(const std::string& rig) : isolation(rig) {}

  void Configure(const char* formatText, std::int32_t choice, std::uint32_t format,
                 const char (&code)[5],
                 const std::function<void(std::vector<std::uint8_t>&)>& edit = {}) {
    ASSERT_EQ(CreateOutputManager(), 0);
    key = BoardKey(0);
    auto record = ReadBinary(key, kTarsaPreviewSettingsValue);
    ASSERT_EQ(record.size(), sizeof(TarsaPreviewSettings));
    const auto entry = FindFormat(formatText);
    ASSERT_TRUE(entry.has_value()) << formatText;
    StoreVideoFormat(record, entry->first, entry->second);
    StorePixelChoice(record, choice, format, code);
    if (edit) edit(record);
    WriteCardRecord(key, record);
    view = orvik::sim::BoardView::Attach(4, 0);
    ASSERT_TRUE(view.has_value());
  }
  void Warm(HostImage& image) {
    ASSERT_EQ(image.Send(), 0);
    PrepareFrameZero(*view, 4 * 1024 * 1024);
  }

  IsolatedRig isolation;
  std::string key;
  std::optional<orvik::sim::BoardView> view;
};

struct FormatCase {
  const char* name;
  std::int32_t choice;
  std::uint32_t format;
  char code[5];
  Bgr colour;
  std::uint32_t rowBytes;
  std::array<std::uint32_t, 4> firstWords;
};

// Hand-worked: black in 10-bit 4:2:2 is Y 0 and chroma 511; black in 8-bit 4:2:2 is Cb 128, Y 16;
// (R 10, G 20, B 30) in RGBA is the bytes 30, 20, 10, 255; pure red in 10-bit RGB is 0xC00003FC.
const FormatCase kFormatCases[] = {
    {"Yuv10", 1, 0, "v219", {0, 0, 0}, 5120, {0x1FF001FF, 0x0007FC00, 0x1FF001FF, 0x0007FC00}},
    {"Uyvy8", 0, 1, "2vuy", {0, 0, 0}, 3840, {0x10801080, 0x10801080, 0x10801080, 0x10801080}},
    {"Bgra8", 2, 2, "bgrA", {30, 20, 10}, 7680, {0xFF0A141E, 0xFF0A141E, 0xFF0A141E, 0xFF0A141E}},
    {"Rgb10", 3, 4, "10RG", {0, 0, 255}, 7680, {0xC00003FC, 0xC00003FC, 0xC00003FC, 0xC00003FC}},
};

class FramePathFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FramePathFormats, TheFrameLandsInFrameMemoryPacked) {
  const FormatCase& c = GetParam();
  FrameBench bench("4:0x10196500");
  bench.Configure(kFormat1080, c.choice, c.format, c.code);
  HostImage image(1920, 1080, c.colour);
  bench.Warm(image);
  ASSERT_EQ(image.Send(), 0);
  EXPECT_EQ(bench.view->Register(kOutputFrameRegister), 0u);
  for (const std::size_t row : {std::size_t{0}, std::size_t{1}, std::size_t{1079}}) {
    for (std::size_t word = 0; word < 4; ++word) {
      EXPECT_EQ(FrameWord(*bench.view, row * c.rowBytes + 4 * word), c.firstWords[word])
          << "row " << row << " word " << word;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FramePathFormats, ::testing::ValuesIn(kFormatCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A 2048-pixel format runs on the wide geometry: every pixel of its 2048-pixel lines is written,
// each line 2048 pixels apart.
TEST(FramePath, TheWidePictureFillsItsLongerLines) {
  FrameBench bench("4:0x10196500");
  bench.Configure("2048x1080 @ 24.00p", 2, 2, "bgrA");
  HostImage image(2048, 1080, {30, 20, 10});
  bench.Warm(image);
  ASSERT_EQ(image.Send(), 0);
  constexpr std::size_t kWideRowBytes = 2048 * 4;
  for (const std::size_t row : {std::size_t{0}, std::size_t{1079}}) {
    for (const std::size_t pixel : {std::size_t{0}, std::size_t{1920}, std::size_t{2047}}) {
      EXPECT_EQ(FrameWord(*bench.view, row * kWideRowBytes + 4 * pixel), 0xFF0A141Eu)
          << "row " << row << " pixel " << pixel;
    }
  }
}

TEST(FramePath, EachBoardGetsTheRowOrderItReadsInTheSameFrame) {
  // Board 0 cannot read 525-line video bottom-up: it gets the picture top row first (scaled down
  // from a reversed source); board 1 reads bottom-up and gets the host's order.
  IsolatedRig isolation("4:0x10184500,4:0x10196500");
  ASSERT_EQ(CreateOutputManager(), 0);
  const auto sd = FindFormat("720x486 @ 29.97i");
  ASSERT_TRUE(sd.has_value());
  for (std::uint32_t position : {0u, 1u}) {
    const std::string key = BoardKey(position);
    auto record = ReadBinary(key, kTarsaPreviewSettingsValue);
    ASSERT_EQ(record.size(), sizeof(TarsaPreviewSettings));
    if (position == 0) StoreVideoFormat(record, sd->first, sd->second);
    WriteCardRecord(key, record);
  }
  auto sdBoard = orvik::sim::BoardView::Attach(4, 0);
  auto hdBoard = orvik::sim::BoardView::Attach(4, 1);
  ASSERT_TRUE(sdBoard && hdBoard);

  HostImage image(1920, 1080, {0, 0, 0});
  for (std::int32_t row = 0; row < 10; ++row) image.Paint(row, 0, 1920, {0, 0, 255});
  ASSERT_EQ(image.Send(), 0);
  PrepareFrameZero(*sdBoard, 720 * 4 * 486);
  PrepareFrameZero(*hdBoard, kRow1080Rgba * 1080);
  const std::vector<std::uint8_t> given = image.bytes;
  ASSERT_EQ(image.Send(), 0);
  // The host gets its buffer back in the order it gave it.
  EXPECT_TRUE(image.bytes == given);

  constexpr std::uint32_t kRed = 0xFFFF0000;
  constexpr std::uint32_t kBlack = 0xFF000000;
  ASSERT_EQ(sdBoard->Register(kOutputFrameRegister), 0u);
  EXPECT_EQ(FrameWord(*sdBoard, 0), kBlack);
  EXPECT_EQ(FrameWord(*sdBoard, 485 * 720 * 4), kRed);
  EXPECT_EQ(sdBoard->Register(kChannelControlRegister) & 0x400, 0u);
  ASSERT_EQ(hdBoard->Register(kOutputFrameRegister), 0u);
  EXPECT_EQ(FrameWord(*hdBoard, 0), kRed);
  EXPECT_EQ(FrameWord(*hdBoard, 1079 * kRow1080Rgba), kBlack);
  EXPECT_EQ(hdBoard->Register(kChannelControlRegister) & 0x400, 0x400u);
}

TEST(FramePath, The480LinePictureSitsFromLine4WithBlackAroundIt) {
  FrameBench bench("4:0x10196500");
  bench.Configure("720x480 @ 29.97i", 0, 1, "2vuy");
  HostImage image(720, 480, {255, 255, 255});
  bench.Warm(image);
  ASSERT_EQ(image.Send(), 0);
  ASSERT_EQ(bench.view->Register(kOutputFrameRegister), 0u);
  constexpr std::size_t kRowBytes = 1440;
  constexpr std::uint32_t kBlack = 0x10801080;  // Cb 128, Y 16
  constexpr std::uint32_t kWhite = 0xEB80EB80;  // Cb 128, Y 235
  const std::pair<std::size_t, std::uint32_t> lines[] = {
      {0, kBlack}, {3, kBlack}, {4, kWhite}, {483, kWhite}, {484, kBlack}, {485, kBlack}};
  for (const auto& [line, word] : lines) {
    EXPECT_EQ(FrameWord(*bench.view, line * kRowBytes), word) << "line " << line;
    EXPECT_EQ(FrameWord(*bench.view, line * kRowBytes + kRowBytes - 4), word) << "line " << line;
  }
}

TEST(FramePath, ASmallerImageIsStretchedOverTheWholeFrame) {
  FrameBench bench("4:0x10196500");
  bench.Configure(kFormat1080, 2, 2, "bgrA");
  HostImage image(1024, 576, {0, 0, 255});
  for (std::int32_t row = 0; row < 576; ++row) image.Paint(row, 512, 1024, {255, 0, 0});
  bench.Warm(image);
  ASSERT_EQ(image.Send(), 0);
  ASSERT_EQ(bench.view->Register(kOutputFrameRegister), 0u);
  constexpr std::uint32_t kRed = 0xFFFF0000;
  constexpr std::uint32_t kBlue = 0xFF0000FF;
  EXPECT_EQ(FrameWord(*bench.view, 0), kRed);
  EXPECT_EQ(FrameWord(*bench.view, 1919 * 4), kBlue);
  EXPECT_EQ(FrameWord(*bench.view, 1079 * kRow1080Rgba), kRed);
  EXPECT_EQ(FrameWord(*bench.view, 1079 * kRow1080Rgba + 1919 * 4), kBlue);
  // Both halves keep their share of the width: 512 of 1024 columns is 960 of 1920.
  EXPECT_EQ(FrameWord(*bench.view, 955 * 4), kRed);
  EXPECT_EQ(FrameWord(*bench.view, 964 * 4), kBlue);
}

TEST(FramePath, ANullFrameShowsAllZero) {
  FrameBench bench("4:0x10196500");
  bench.Configure(kFormat1080, 2, 2, "bgrA");
  HostImage image(1920, 1080, {30, 20, 10});
  bench.Warm(image);
  ASSERT_EQ(OutputFrame(nullptr, 0, 0), 0);
  ASSERT_EQ(bench.view->Register(kOutputFrameRegister), 0u);
  const auto memory = bench.view->FrameMemory().first(kRow1080Rgba * 1080);
  EXPECT_TRUE(
      std::all_of(memory.begin(), memory.end(), [](std::byte b) { return b == std::byte{0}; }));
}

// A stored record is not trusted for the frame's geometry: the row bytes are derived again from
// the format, and a frame-buffer format or a format description the card cannot hold skips the
// board.
struct DamageCase {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&)> damage;
  bool written;
};

class DamagedRecords : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedRecords, NothingIsWrittenPastWhatTheCardHolds) {
  const DamageCase& c = GetParam();
  FrameBench bench("4:0x10196500");
  bench.Configure(kFormat1080, 2, 2, "bgrA", c.damage);
  HostImage image(1920, 1080, {30, 20, 10});
  ASSERT_EQ(image.Send(), 0);
  PrepareFrameZero(*bench.view, 4 * 1024 * 1024);
  ASSERT_EQ(image.Send(), 0);
  if (c.written) {
    EXPECT_EQ(bench.view->Register(kOutputFrameRegister), 0u);
    EXPECT_EQ(FrameWord(*bench.view, kRow1080Rgba), 0xFF0A141Eu);
    EXPECT_EQ(FrameWord(*bench.view, 16), 0xFF0A141Eu);
  } else {
    EXPECT_EQ(bench.view->Register(kOutputFrameRegister), 1u);
    EXPECT_EQ(FrameWord(*bench.view, 0), 0xEEEEEEEEu);
  }
}

const DamageCase kDamageCases[] = {
    {"Intact", {}, true},
    {"RowBytes16",
     [](std::vector<std::uint8_t>& r) { Store32(r, offsetof(TarsaPreviewSettings, rowBytes), 16); },
     true},
    {"FrameBufferFormat9",
     [](std::vector<std::uint8_t>& r) {
       Store32(r, offsetof(TarsaPreviewSettings, frameBufferFormat), 9);
     },
     false},
    {"FormatOf5000Lines",
     [](std::vector<std::uint8_t>& r) {
       Store32(r, kVideoFormatAt + offsetof(VideoFormatInfo, activeLines), 5000);
       Store32(r, kVideoFormatAt + offsetof(VideoFormatInfo, rasterLines), 5000);
     },
     false},
    {"ActiveWiderThanTheRaster",
     [](std::vector<std::uint8_t>& r) {
       Store32(r, kVideoFormatAt + offsetof(VideoFormatInfo, activeWidth), 4096);
     },
     false},
    {"FormatCodeWithoutStandard",
     [](std::vector<std::uint8_t>& r) {
       Store32(r, kVideoFormatAt + offsetof(VideoFormatInfo, formatCode), 50);
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Records, DamagedRecords, ::testing::ValuesIn(kDamageCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
