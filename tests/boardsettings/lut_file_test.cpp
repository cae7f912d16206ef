/*
 * Checks the ".lut" reader (LoadLUTStream and LoadLUTFile) and the packer PackLUT against fixed
 * inputs. The reader must find the header within the first 100 lines, accept only 1024 entries,
 * and convert each line as atoi does. It refuses values beyond the int range and any line longer
 * than 4095 characters before the header. After the header, an overlong line ends the values, and
 * entries left unread become zero. PackLUT turns three channels into one image of 512 words per
 * channel, two 10-bit entries per word, stored most significant byte first.
 */
#include "boardsettings/lut_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The three channels start zeroed. Load hands them to the reader as first, third, second, so the
// tests can see which file block lands in which parameter.
struct Channels {
  LutChannel first{}, second{}, third{};
  std::int32_t Load(const std::string& text, int entries = kLutEntries) {
    std::istringstream in(text);
    return LoadLUTStream(in, first, third, second, entries);
  }
};

// Writes `count` consecutive numbers starting at `from`, one per line. With starts such as 0, 1000
// and 2000 the blocks stay apart, so a value shows which block it came from.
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

// Copies the word's bytes in memory order, so the expectations pin down the image's byte layout
// rather than its integer value on this host.
std::array<std::uint8_t, 4> MemoryBytes(std::uint32_t word) {
  std::array<std::uint8_t, 4> b{};
  std::memcpy(b.data(), &word, 4);
  return b;
}

TEST(LutFileReader, ReadsTheThreeBlocksInFileOrder) {
  Channels c;
  const std::string text = "# my grade\nLUT: 3 1024\n" + ValueLines(0, 1024) +
                           ValueLines(1000, 1024) + ValueLines(2000, 1024) + "trailing text\n";
  ASSERT_EQ(c.Load(text), 0);
  EXPECT_EQ(c.first[0], 0);
  EXPECT_EQ(c.first[1023], 1023);
  EXPECT_EQ(c.second[0], 1000);    // block 1 lands in the last parameter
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
  // The header text is matched inside a longer line; the text before and after it is ignored.
  EXPECT_EQ(c.Load("-- LUT: 3 1024 generated\n7\n"), 0);
  EXPECT_EQ(c.first[0], 7);
}

TEST(LutFileReader, EntriesOtherThan1024AreRefusedAfterTheHeader) {
  Channels c;
  // The header itself is fine here. The file is refused because the caller asked for 512 entries
  // instead of kLutEntries.
  EXPECT_EQ(c.Load("LUT: 3 1024\n1\n", 512), kLutFileBad);
}

TEST(LutFileReader, ShortFileFillsTheRestWithZero) {
  Channels c;
  // Prefilling with -7 proves that the reader writes zero into every entry the file does not
  // reach, instead of leaving the old contents.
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
  struct Case {
    const char* line;
    std::int32_t value;
  };
  // As with atoi, leading blanks are skipped and reading stops at the first non-digit. So "\t 3 4"
  // gives 3 and "12\r" gives 12, while an empty line or "abc" gives 0. The int limits themselves
  // still convert.
  const Case cases[] = {
      {"  512abc", 512},
      {"abc", 0},
      {"-1", -1},
      {"+17", 17},
      {"\t 3 4", 3},
      {"", 0},
      {"12\r", 12},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
  };
  for (const auto& k : cases) {
    Channels c;
    ASSERT_EQ(c.Load(std::string("LUT: 3 1024\n") + k.line + "\n"), 0) << k.line;
    EXPECT_EQ(c.first[0], k.value) << '"' << k.line << '"';
  }
}

// A number beyond the int range, which atoi leaves undefined, is one no table entry can hold: the
// file is refused, wherever the value is.
TEST(LutFileReader, ValuesBeyondTheIntRangeRefuseTheFile) {
  // Each out-of-range number is placed either as the very first value (block 0) or as the first
  // value of block 2, after 2048 good values. The "7" after it shows that a later good value does
  // not save the file.
  for (const char* line : {"2147483648", "-2147483649", "99999999999999999999999", "+4294967296"}) {
    for (const int block : {0, 2}) {
      SCOPED_TRACE(std::string(line) + " in block " + std::to_string(block));
      Channels c;
      EXPECT_EQ(c.Load("LUT: 3 1024\n" + ValueLines(0, block * 1024) + line + "\n7\n"),
                kLutFileBad);
    }
  }
}

TEST(LutFileReader, OverlongLineBeforeTheHeaderFailsTheRead) {
  Channels c;
  const std::string longLine(1 << 20, 'x');
  // A line of 2^20 characters ahead of the header makes the read fail, although a well-formed
  // header follows it.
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
  // The 70000 bytes hold no header within the first 100 lines, so that file is refused. After a
  // real header, the same bytes only fill entries, and the load succeeds.
  for (int i = 0; i < 70000; ++i) garbage.push_back(static_cast<char>((i * 7919) & 0xFF));
  Channels c;
  EXPECT_EQ(c.Load(garbage), kLutFileBad);
  Channels behind;
  EXPECT_EQ(behind.Load("LUT: 3 1024\n" + garbage), 0);
}

class LutFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name gives each test its own folder. TearDown removes the folder together with
    // everything written into it.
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
  // The values are 1 to 3072. Because the call passes a, c, b, block 1 (starting at 1025) lands in
  // b and block 2 (starting at 2049) lands in c.
  std::ofstream(path) << "LUT: 3 1024\n" << ValueLines(1, 3072);
  LutChannel a{}, b{}, c{};
  ASSERT_EQ(LoadLUTFile(path.wstring(), a, c, b, kLutEntries), 0);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(b[0], 1025);
  EXPECT_EQ(c[0], 2049);
}

// The paths are relative to the test's own folder, so their lengths are the test's and not those
// of wherever the temporary folder is. A file name may be up to 255 bytes, so the files at the
// limit exist and hold a good table: the overlong one is refused without being looked for.
TEST_F(LutFileOnDisk, MissingFileAndOverlongPath) {
  const std::filesystem::path previous = std::filesystem::current_path();
  // Relative names keep the path lengths independent of where the temporary folder lives.
  // RestoreFolder's destructor puts the old folder back even when an ASSERT leaves the test early.
  std::filesystem::current_path(dir_);
  struct RestoreFolder {
    std::filesystem::path folder;
    ~RestoreFolder() { std::filesystem::current_path(folder); }
  } restore{previous};

  LutChannel a{}, b{}, c{};
  EXPECT_EQ(LoadLUTFile(L"absent.lut", a, c, b, kLutEntries), kLutFileCannotOpen);
  struct Case {
    std::wstring name;
    std::int32_t result;
  };
  // The name as the reader converts it (UTF-8), to write the file by.
  auto utf8 = [](const std::wstring& name) {
    std::string out;
    // Handles only the two characters the cases use: 'n' maps to itself and every other character
    // to the two UTF-8 bytes of U+00E9.
    for (const wchar_t w : name) out += w == L'n' ? std::string("n") : std::string("\xC3\xA9");
    return out;
  };
  // 249 bytes and the terminator fit; one more does not. Multibyte characters count by their
  // converted length (U+00E9 is two bytes), at both parities of the byte count.
  const Case kCases[] = {
      {std::wstring(249, L'n'), kLutFileOk},
      {std::wstring(250, L'n'), kLutFileBad},
      {L"n" + std::wstring(124, L'\u00e9'), kLutFileOk},    // 249 bytes
      {std::wstring(125, L'\u00e9'), kLutFileBad},          // 250 bytes
      {L"nn" + std::wstring(124, L'\u00e9'), kLutFileBad},  // 250 bytes
  };
  for (const Case& k : kCases) {
    std::ofstream(utf8(k.name)) << "LUT: 3 1024\n" << ValueLines(7, 3072);
    ASSERT_TRUE(std::filesystem::exists(utf8(k.name)));
    // Resetting `a` ensures that a refused case cannot pass by finding the 7 left over from the
    // previous case.
    a.fill(0);
    EXPECT_EQ(LoadLUTFile(k.name, a, c, b, kLutEntries), k.result) << k.name.size();
    EXPECT_EQ(a[0], k.result == kLutFileOk ? 7 : 0);
  }
}

TEST(PackLut, IdentityImageFromANullChannel) {
  LutChannel some{};
  LutImage image{};
  ASSERT_TRUE(PackLUT(&some, nullptr, &some, image));
  // Entry 0 sits at bits 6 to 15 and entry 1 at bits 22 to 31. For entries 0 and 1 this gives
  // 1<<22 = 0x00400000, and the next word gives 3<<22 | 2<<6 = 0x00C00080. Although only the
  // middle channel is null, the test expects all three channels to come out as the identity.
  EXPECT_EQ(MemoryBytes(image[0]), (std::array<std::uint8_t, 4>{0x00, 0x40, 0x00, 0x00}));
  EXPECT_EQ(MemoryBytes(image[1]), (std::array<std::uint8_t, 4>{0x00, 0xC0, 0x00, 0x80}));
  // Channels occupy words 0 to 511, 512 to 1023 and 1024 to 1535 of the image.
  for (std::size_t m = 0; m < 512; ++m) {
    EXPECT_EQ(image[512 + m], image[m]);
    EXPECT_EQ(image[1024 + m], image[m]);
  }
  // Last word: entries 1022 and 1023.
  const std::uint32_t last = (1023u << 22) + (1022u << 6);
  EXPECT_EQ(MemoryBytes(image[511]),
            (std::array<std::uint8_t, 4>{
                static_cast<std::uint8_t>(last >> 24), static_cast<std::uint8_t>(last >> 16),
                static_cast<std::uint8_t>(last >> 8), static_cast<std::uint8_t>(last)}));
}

TEST(PackLut, ChannelsComeFromTheirArraysAsLow16Bits) {
  LutChannel a{}, b{}, c{};
  a[0] = 1;
  a[1] = 2;
  b[0] = -1;       // 0xFFFF
  c[1] = 0x12345;  // 0x2345
  LutImage image{};
  PackLUT(&a, &b, &c, image);
  auto value = [](std::uint32_t word) {
    const auto m = MemoryBytes(word);
    return std::uint32_t{m[0]} << 24 | std::uint32_t{m[1]} << 16 | std::uint32_t{m[2]} << 8 | m[3];
  };
  // a[0] = 1 lands at bit 6 and a[1] = 2 at bit 22. The value lambda reads the bytes back most
  // significant first.
  EXPECT_EQ(value(image[0]), (2u << 22) + (1u << 6));
  // b[0] = -1 keeps only its low 16 bits, 0xFFFF, which shifted left by 6 gives 0x3FFFC0.
  EXPECT_EQ(value(image[512]), 0xFFFFu << 6);
  EXPECT_EQ(value(image[1024]), 0x2345u << 22);  // modulo 2^32
}

}  // namespace
