// The capability tables, checked per board ID (a transposed reading of the per-function tables, so
// a slip in one list shows up as one wrong column here).
#include "cardmodel/capabilities.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <string_view>

namespace {

using Flag = bool (*)(std::uint32_t);

// Columns of the flag string below, in this order.
constexpr std::array<std::pair<std::string_view, Flag>, 13> kFlags{{
    {"BoardAddressesFramesByIndex", BoardAddressesFramesByIndex},
    {"BoardHasLUT", BoardHasLUT},
    {"BoardHasTimecodeInputs", BoardHasTimecodeInputs},
    {"BoardHasAnalogOutput", BoardHasAnalogOutput},
    {"BoardHasConverter2", BoardHasConverter2},
    {"BoardHasConverter1", BoardHasConverter1},
    {"BoardHasExtendedGeometries", BoardHasExtendedGeometries},
    {"BoardHasAudio", BoardHasAudio},
    {"BoardHasAnalogAudioInput", BoardHasAnalogAudioInput},
    {"BoardHasSecondInputStatus", BoardHasSecondInputStatus},
    {"BoardWaitsAfterRegister128", BoardWaitsAfterRegister128},
    {"BoardHasMixerRegisters", BoardHasMixerRegisters},
    {"BoardFrameSizeVaries", BoardFrameSizeVaries},
}};

// One expected row per board ID. The flag string is read column by column against kFlags, and the
// four numbers are what BoardFrameMemorySize, BoardFrameBytes, BoardFrameCount and
// BoardRegisterCount must return for that ID.
struct BoardRow {
  std::uint32_t boardID;
  std::string_view flags;  // one '0'/'1' per entry of kFlags
  std::uint32_t frameMemorySize;
  std::uint32_t frameBytes;
  std::uint32_t frameCount;
  std::uint32_t registerCount;
};

// The 39 known board IDs. To read a row, take 0x10174700 with "1111110100010": columns 0 to 5 are
// true (BoardAddressesFramesByIndex through BoardHasConverter1), column 7 (BoardHasAudio) and
// column 11 (BoardHasMixerRegisters) are true, and every other column is false. Several rows
// expect a zero frame memory size next to a non-zero frame size.
constexpr BoardRow kBoards[] = {
    {0x00000000, "0010000100000", 0x2000000, 0x800000, 8, 63},
    {0x10111900, "1010000100000", 0x800000, 0x200000, 64, 63},
    {0x10113800, "0110000100000", 0x2000000, 0x800000, 32, 80},
    {0x10113801, "0110000100000", 0x2000000, 0x800000, 32, 80},
    {0x10114400, "0010000100000", 0x800000, 0x200000, 64, 63},
    {0x10120900, "1110000100000", 0x2000000, 0x800000, 32, 80},
    {0x10120901, "0110000100000", 0x2000000, 0x800000, 32, 80},
    {0x10128600, "0010000000000", 0x800000, 0x200000, 64, 63},
    {0x10133700, "1010000100000", 0x800000, 0x200000, 64, 63},
    {0x10133900, "1110000100000", 0x2000000, 0x800000, 32, 80},
    {0x10133901, "1110000100000", 0x2000000, 0x800000, 32, 80},
    {0x10148300, "1110000100000", 0x2000000, 0x800000, 32, 80},
    {0x10152100, "1010000000000", 0x800000, 0x200000, 64, 63},
    {0x10156100, "1010000000000", 0x2000000, 0x800000, 32, 80},
    {0x10160100, "0110000100000", 0x2000000, 0x800000, 32, 80},
    {0x10160200, "0010000000000", 0x2000000, 0x800000, 32, 80},
    {0x10174700, "1111110100010", 0x2000000, 0x800000, 16, 237},
    {0x10182800, "1010000100001", 0x2000000, 0x800000, 32, 80},
    {0x10182801, "1010000100001", 0x2000000, 0x800000, 32, 80},
    {0x10183400, "1001000110100", 0x800000, 0x200000, 32, 151},
    {0x10184500, "1111010110101", 0x2000000, 0x800000, 16, 151},
    {0x10196500, "1111110100011", 0x2000000, 0x800000, 32, 237},
    {0x10203000, "1111110110000", 0x2000000, 0x800000, 32, 151},
    {0x10207701, "0111110110110", 0, 0, 0, 255},
    {0x10212300, "1110000100011", 0, 0x800000, 16, 151},
    {0x10212304, "1110000100011", 0, 0x800000, 32, 170},
    {0x10224000, "0011110110010", 0, 0x200000, 16, 2624},
    {0x10244100, "0010000100000", 0, 0x120000, 32, 255},
    {0x10244800, "1010000100011", 0x2000000, 0x800000, 32, 151},
    {0x10266400, "1111110111011", 0x2000000, 0x800000, 32, 235},
    {0x10280300, "1011010110011", 0, 0x800000, 16, 235},
    {0x10293000, "1010000101011", 0x2000000, 0x800000, 64, 255},
    {0x10294700, "1111110111011", 0x2000000, 0x800000, 56, 255},
    {0x10294900, "1010000101011", 0x2000000, 0x800000, 32, 251},
    {0x10322950, "1111001111011", 0x2000000, 0x800000, 64, 309},
    {0x10327200, "0010000100000", 0, 0x120000, 99, 255},
    {0x10352300, "1111010110011", 0x2000000, 0x800000, 16, 235},
    {0x10355900, "0010000100000", 0, 0, 0, 255},
    {0x10378800, "1111110111011", 0x2000000, 0x800000, 24, 235},
};

// Each row is checked against every capability function. SCOPED_TRACE puts the hex ID on each
// failure, and the streamed flag name shows which column of that row disagrees.
TEST(CapabilityTables, EveryKnownBoardHasItsCapabilities) {
  for (const BoardRow& row : kBoards) {
    SCOPED_TRACE(testing::Message() << "board ID 0x" << std::hex << row.boardID);
    for (std::size_t i = 0; i < kFlags.size(); ++i) {
      // Every flag string has exactly 13 characters, one per kFlags entry, so index i stays in
      // range. A character other than '1' is expected as false.
      EXPECT_EQ(kFlags[i].second(row.boardID), row.flags[i] == '1') << kFlags[i].first;
    }
    EXPECT_EQ(BoardFrameMemorySize(row.boardID), row.frameMemorySize);
    EXPECT_EQ(BoardFrameBytes(row.boardID), row.frameBytes);
    EXPECT_EQ(BoardFrameCount(row.boardID), row.frameCount);
    EXPECT_EQ(BoardRegisterCount(row.boardID), row.registerCount);
  }
}

// Covers IDs missing from kBoards, including kNoBoardID and 0x10196501, which is one above the
// known 0x10196500. An ID that differs from a known one only in its low byte still gets the
// defaults. The defaults are true for timecode inputs and audio, false for every other flag, and
// zero for every size and count, including both per-format functions.
TEST(CapabilityTables, UnknownIDsGiveTheDefaults) {
  for (std::uint32_t id : {0x10999900u, 0x00000001u, kNoBoardID, 0x10196501u}) {
    SCOPED_TRACE(testing::Message() << "board ID 0x" << std::hex << id);
    EXPECT_FALSE(BoardAddressesFramesByIndex(id));
    EXPECT_FALSE(BoardHasLUT(id));
    EXPECT_TRUE(BoardHasTimecodeInputs(id));
    EXPECT_FALSE(BoardHasAnalogOutput(id));
    EXPECT_FALSE(BoardHasConverter2(id));
    EXPECT_FALSE(BoardHasConverter1(id));
    EXPECT_FALSE(BoardHasExtendedGeometries(id));
    EXPECT_TRUE(BoardHasAudio(id));
    EXPECT_FALSE(BoardHasAnalogAudioInput(id));
    EXPECT_FALSE(BoardHasSecondInputStatus(id));
    EXPECT_FALSE(BoardWaitsAfterRegister128(id));
    EXPECT_FALSE(BoardHasMixerRegisters(id));
    EXPECT_FALSE(BoardFrameSizeVaries(id));
    EXPECT_EQ(BoardFrameMemorySize(id), 0u);
    EXPECT_EQ(BoardFrameBytes(id), 0u);
    EXPECT_EQ(BoardFrameCount(id), 0u);
    EXPECT_EQ(BoardRegisterCount(id), 0u);
    EXPECT_EQ(FrameBytesForFormat(id, 8, 0), 0u);
    EXPECT_EQ(FrameCountForFormat(id, 8, 16), 0u);
  }
}

// One call of FrameBytesForFormat and FrameCountForFormat with a board, geometry and format, and
// the bytes and count it must return.
struct FrameCase {
  std::uint32_t boardID;
  std::uint32_t geometry;
  std::uint32_t format;
  std::uint32_t bytes;
  std::uint32_t count;
};

// 0x100000 bytes, so 8 * MiB equals the 0x800000 base frame size found in kBoards.
constexpr std::uint32_t MiB = 0x100000;

// Worked examples against kBoards: 0x10184500 has a base of 8 MiB and 16 frames. Geometry 10
// doubles the size to 16 MiB and leaves 0 frames, and format 16 keeps 8 MiB but halves the count
// to 8. For 0x10327200, 99 frames halve to 49, so the halving rounds down. For 0x10183400, 2 MiB
// and 32 frames become 16 in format 16.
constexpr FrameCase kFrameCases[] = {
    // 2K-only doubling: the 2K geometry holds no frames at all.
    {0x10184500, 10, 0, 16 * MiB, 0},
    {0x10184500, 8, 0, 8 * MiB, 16},
    {0x10184500, 0, 16, 8 * MiB, 8},
    {0x10182801, 10, 16, 16 * MiB, 0},
    // Boards that cannot hold 2K frames but whose frame size never varies.
    {0x10244100, 10, 0, 0x120000, 0},
    {0x10327200, 0, 16, 0x120000, 49},
    {0x10327200, 1, 0, 0x120000, 99},
    // Doubling in every high-definition geometry.
    {0x10196500, 8, 0, 16 * MiB, 16},
    {0x10196500, 13, 1, 16 * MiB, 16},
    {0x10196500, 9, 0, 8 * MiB, 32},
    {0x10196500, 0, 16, 8 * MiB, 16},
    {0x10196500, 11, 16, 16 * MiB, 16},
    {0x10378800, 12, 2, 16 * MiB, 12},
    {0x10378800, 14, 2, 8 * MiB, 24},
    // The quad-capable boards.
    {0x10322950, 16, 16, 64 * MiB, 32},
    {0x10322950, 16, 21, 64 * MiB, 64},
    {0x10322950, 16, 0, 32 * MiB, 64},
    {0x10322950, 17, 7, 64 * MiB, 64},
    {0x10322950, 17, 5, 32 * MiB, 64},
    {0x10322950, 17, 16, 64 * MiB, 32},
    {0x10322950, 0, 22, 16 * MiB, 32},
    {0x10322950, 0, 1, 8 * MiB, 64},
    {0x10322950, 10, 22, 32 * MiB, 16},
    {0x10322950, 8, 1, 16 * MiB, 32},
    {0x10322950, 5, 16, 8 * MiB, 32},
    {0x10294700, 11, 22, 32 * MiB, 14},
    {0x10294700, 0, 21, 16 * MiB, 28},
    // A board that never has frames to count.
    {0x10207701, 0, 0, 0, 0},
    // Every other board: the base size, half the frames in the two-slot format.
    {0x10183400, 10, 16, 2 * MiB, 16},
    {0x10183400, 8, 0, 2 * MiB, 32},
    {0x00000000, 0, 16, 8 * MiB, 4},
};

// Each case is traced with the hex board ID and decimal geometry and format, so a failing row can
// be found in kFrameCases.
TEST(CapabilityTables, FrameSizeAndCountFollowGeometryAndFormat) {
  for (const FrameCase& c : kFrameCases) {
    SCOPED_TRACE(testing::Message() << "board ID 0x" << std::hex << c.boardID << std::dec
                                    << " geometry " << c.geometry << " format " << c.format);
    EXPECT_EQ(FrameBytesForFormat(c.boardID, c.geometry, c.format), c.bytes);
    EXPECT_EQ(FrameCountForFormat(c.boardID, c.geometry, c.format), c.count);
  }
}

// Every known ID must map to a name of 2 to 15 characters that ends in exactly one space.
TEST(BoardNames, EveryKnownBoardHasADistinctShortName) {
  std::set<std::string_view> names;
  for (const BoardRow& row : kBoards) {
    const std::string_view name = BoardNameForID(row.boardID);
    SCOPED_TRACE(testing::Message()
                 << "board ID 0x" << std::hex << row.boardID << " '" << name << "'");
    // ASSERT rather than EXPECT, so that back() and name[size - 2] are only reached on a view of
    // at least two characters.
    ASSERT_GE(name.size(), 2u);
    EXPECT_LE(name.size(), 15u);
    EXPECT_EQ(name.back(), ' ');
    EXPECT_NE(name[name.size() - 2], ' ');
    // 0x10212300 is left out of the distinctness check because it shares its name with 0x10203000,
    // which the next test checks.
    if (row.boardID != 0x10212300) {
      EXPECT_TRUE(names.insert(name).second) << "name used twice";
    }
  }
  // 39 rows minus the one skipped ID gives 38 distinct names.
  EXPECT_EQ(names.size(), 38u);
}

// kNoBoardID has its own trailing-space name, even though its capabilities are the unknown
// defaults. IDs not in the table, including 0x10212301 next to a known ID, get an empty name.
TEST(BoardNames, SharedNoBoardAndUnknownRows) {
  EXPECT_EQ(BoardNameForID(0x10203000), BoardNameForID(0x10212300));
  EXPECT_EQ(BoardNameForID(kNoBoardID), "BOARD NOT FOUND ");
  EXPECT_EQ(BoardNameForID(0x10999900), "");
  EXPECT_EQ(BoardNameForID(0x10212301), "");
}

}  // namespace
