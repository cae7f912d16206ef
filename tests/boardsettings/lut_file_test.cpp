#include "boardsettings/lut_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Channels {
  LutChannel first{}, second{}, third{};
  std::int32_t Load(const std::string& text, int entries = kLutEntries) {
    std::istringstream in(text);
    return LoadLUTStream(in, first, third, second, entries);
  }
};

std::string ValueLines(int from, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::to_string(from + i) + "\n";
  return s;
}

std::string Lines(int count, const std::string& line) {
  std::string s;
  for (int i = 0; i < count; ++i) s += line + "\n";
  return s;
}

std::array<std::uint8_t, 4> MemoryBytes(std::uint32_t word) {
  std::array<std::uint8_t, 4> b{};
  std::memcpy(b.data(), &word, 4);
  return b;
}

TEST(LutFileReader, ReadsTheThreeBlocksInFileOrder) {
  Channels c;
  const std::string text = "# my grade\nLUT: 3 1024\n" + ValueLines(0, 1024) + ValueLines(1000, 1024) +
                           ValueLines(2000, 1024) + "trailing text\n";
  ASSERT_EQ(c.Load(text), 0);
  EXPECT_EQ(c.first[0], 0);
  EXPECT_EQ(c.first[1023], 1023);
  EXPECT_EQ(c.second[0], 1000);  // block 1 lands in the last parameter
  EXPECT_EQ(c.third[1023], 3023);  // block 2 in the middle one
}

TEST(LutFileReader, HeaderIsFoundOnlyWithinTheFirstHundredLines) {
  Channels c;
  EXPECT_EQ(c.Load(Lines(99, "preamble") + "LUT: 3 1024\n" + ValueLines(5, 3)), 0);
  EXPECT_EQ(c.first[0], 5);
  Channels late;
  EXPECT_EQ(late.Load(Lines(100, "preamble") + "LUT: 3 1024\n" + ValueLines(5, 3)), kLutFileBad);
  Channels none;
  EXPECT_EQ(none.Load("just\nsome\ntext\n"), kLutFileBad);
  Channels empty;
  EXPECT_EQ(empty.Load(""), kLutFileBad);
}

TEST(LutFileReader, HeaderMatchesAnywhereInItsLine) {
  Channels c;
  EXPECT_EQ(c.Load("-- LUT: 3 1024 generated\n7\n"), 0);
  EXPECT_EQ(c.first[0], 7);
}

TEST(LutFileReader, EntriesOtherThan1024AreRefusedAfterTheHeader) {
  Channels c;
  EXPECT_EQ(c.Load("LUT: 3 1024\n1\n", 512), kLutFileBad);
}

TEST(LutFileReader, ShortFileFillsTheRestWithZero) {
  Channels c;
  c.first.fill(-7);
  c.second.fill(-7);
  c.third.fill(-7);
  ASSERT_EQ(c.Load("LUT: 3 1024\n" + ValueLines(100, 10)), 0);
  EXPECT_EQ(c.first[9], 109);
  EXPECT_EQ(c.first[10], 0);
  EXPECT_EQ(c.second[0], 0);
  EXPECT_EQ(c.third[1023], 0);
}

TEST(LutFileReader, ValuesConvertLikeAtoi) {
  struct Case { const char* line; std::int32_t value; };
  const Case cases[] = {
      {"  512abc", 512}, {"abc", 0}, {"-1", -1}, {"+17", 17}, {"\t 3 4", 3}, {"", 0},
      {"12\r", 12}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
  };
  for (const auto& k : cases) {
    Channels c;
    ASSERT_EQ(c.Load(std::string("LUT: 3 1024\n") + k.line + "\n"), 0) << k.line;
    EXPECT_EQ(c.first[0], k.value) << '"' << k.line << '"';
  }
}

TEST(LutFileReader, OverlongLineBeforeTheHeaderFailsTheRead) {
  Channels c;
  const std::string longLine(1 << 20, 'x');
  EXPECT_EQ(c.Load(longLine + "\nLUT: 3 1024\n1\n"), kLutFileBad);
  // A line of exactly 4095 characters is still a line.
  Channels fits;
  EXPECT_EQ(fits.Load(std::string(4095, 'y') + "\nLUT: 3 1024\n1\n"), 0);
  EXPECT_EQ(fits.first[0], 1);
}

TEST(LutFileReader, OverlongValueLineEndsTheValues) {
  Channels c;
  const std::string text = "LUT: 3 1024\n5\n6\n" + std::string(1 << 20, '9') + "\n7\n8\n";
  ASSERT_EQ(c.Load(text), 0);
  EXPECT_EQ(c.first[0], 5);
  EXPECT_EQ(c.first[1], 6);
  EXPECT_EQ(c.first[2], 0);
  EXPECT_EQ(c.first[3], 0);
}

TEST(LutFileReader, BinaryGarbageIsHarmless) {
  std::string garbage;
  for (int i = 0; i < 70000; ++i) garbage.push_back(static_cast<char>((i * 7919) & 0xFF));
  Channels c;
  EXPECT_EQ(c.Load(garbage), kLutFileBad);
  Channels behind;
  EXPECT_EQ(behind.Load("LUT: 3 1024\n" + garbage), 0);
}

class LutFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("orvik-lut-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(LutFileOnDisk, ReadsAFileByItsWidePath) {
  const auto path = dir_ / "grade.lut";
  std::ofstream(path) << "LUT: 3 1024\n" << ValueLines(1, 3072);
  LutChannel a{}, b{}, c{};
  ASSERT_EQ(LoadLUTFile(path.wstring(), a, c, b, kLutEntries), 0);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(b[0], 1025);
  EXPECT_EQ(c[0], 2049);
}

TEST_F(LutFileOnDisk, MissingFileAndOverlongPath) {
  LutChannel a{}, b{}, c{};
  EXPECT_EQ(LoadLUTFile((dir_ / "absent.lut").wstring(), a, c, b, kLutEntries), kLutFileCannotOpen);
  // 249 bytes and the terminator fit; one more does not, and the file is not even looked for.
  const std::wstring base = dir_.wstring() + L"/";
  const std::wstring fits = base + std::wstring(249 - base.size(), L'n');
  const std::wstring tooLong = fits + L"n";
  EXPECT_EQ(LoadLUTFile(fits, a, c, b, kLutEntries), kLutFileCannotOpen);
  EXPECT_EQ(LoadLUTFile(tooLong, a, c, b, kLutEntries), kLutFileBad);
  // Multibyte characters count by their converted length.
  const std::wstring wide = base + std::wstring((250 - base.size()) / 2, L'\u00e9');
  EXPECT_EQ(LoadLUTFile(wide, a, c, b, kLutEntries), kLutFileBad);
}

TEST(PackLut, IdentityImageFromANullChannel) {
  LutChannel some{};
  LutImage image{};
  ASSERT_TRUE(PackLUT(&some, nullptr, &some, image));
  EXPECT_EQ(MemoryBytes(image[0]), (std::array<std::uint8_t, 4>{0x00, 0x40, 0x00, 0x00}));
  EXPECT_EQ(MemoryBytes(image[1]), (std::array<std::uint8_t, 4>{0x00, 0xC0, 0x00, 0x80}));
  for (std::size_t m = 0; m < 512; ++m) {
    EXPECT_EQ(image[512 + m], image[m]);
    EXPECT_EQ(image[1024 + m], image[m]);
  }
  // Last word: entries 1022 and 1023.
  const std::uint32_t last = (1023u << 22) + (1022u << 6);
  EXPECT_EQ(MemoryBytes(image[511]),
            (std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(last >> 24),
                                         static_cast<std::uint8_t>(last >> 16),
                                         static_cast<std::uint8_t>(last >> 8),
                                         static_cast<std::uint8_t>(last)}));
}

TEST(PackLut, ChannelsComeFromTheirArraysAsLow16Bits) {
  LutChannel a{}, b{}, c{};
  a[0] = 1; a[1] = 2;
  b[0] = -1;          // 0xFFFF
  c[1] = 0x12345;     // 0x2345
  LutImage image{};
  PackLUT(&a, &b, &c, image);
  auto value = [](std::uint32_t word) {
    const auto m = MemoryBytes(word);
    return std::uint32_t{m[0]} << 24 | std::uint32_t{m[1]} << 16 | std::uint32_t{m[2]} << 8 | m[3];
  };
  EXPECT_EQ(value(image[0]), (2u << 22) + (1u << 6));
  EXPECT_EQ(value(image[512]), 0xFFFFu << 6);
  EXPECT_EQ(value(image[1024]), 0x2345u << 22);  // modulo 2^32
}

}  // namespace
