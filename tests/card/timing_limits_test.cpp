/*
 * Checks that TimingLimitsFor picks a table by board ID and board type, then a row by format. It
 * returns no value for rows holding only zeros and for boards that have no timing. The general
 * table's rows are written once as constants and reused for every board and type that shares them.
 * Each case prints the board ID in hex when it fails.
 */
#include "card/timing_limits.h"

#include <gtest/gtest.h>

namespace {

// Each constant is one row of the general table, compared field by field through the optional's
// equality.
constexpr TimingLimits kGeneral1080{1904, 0, 2192, 1123, 1, 1124};
constexpr TimingLimits kGeneral720{1263, 0, 1648, 745, 1, 746};
constexpr TimingLimits kGeneral525{1440, 0, 1715, 525, 1, 525};
constexpr TimingLimits kGeneral625{1440, 0, 1727, 623, 1, 625};
constexpr TimingLimits kGeneral2K{2204, 0, 2304, 1978, 1, 2048};

struct Case {
  std::uint32_t boardID, boardType, format;
  // nullopt stands for a format or board without timing.
  std::optional<TimingLimits> expected;
};

class TimingLimitsTable : public testing::TestWithParam<Case> {};

TEST_P(TimingLimitsTable, PicksTheBoardsTableAndTheFormatsRow) {
  const Case& c = GetParam();
  // Comparing optionals makes both a wrong row and an unexpected value or absence fail.
  EXPECT_EQ(TimingLimitsFor(c.boardID, c.boardType, c.format), c.expected)
      << std::hex << c.boardID << std::dec << " type " << c.boardType << " format " << c.format;
}

// 0x10196500 at types 2 and 4 reads the general rows; 0x10244100 gets the general table at type 4
// but nothing at type 8, and 0x10327200 gets nothing at type 128.
INSTANTIATE_TEST_SUITE_P(
    General, TimingLimitsTable,
    testing::Values(Case{0x10196500, 4, 1, kGeneral1080}, Case{0x10196500, 4, 3, kGeneral1080},
                    Case{0x10196500, 4, 6, kGeneral1080}, Case{0x10196500, 4, 16, kGeneral1080},
                    Case{0x10196500, 4, 20, kGeneral1080}, Case{0x10196500, 2, 4, kGeneral720},
                    Case{0x10196500, 4, 17, kGeneral720}, Case{0x10196500, 4, 21, kGeneral720},
                    Case{0x10196500, 4, 32, kGeneral525}, Case{0x10196500, 4, 33, kGeneral625},
                    Case{0x10196500, 4, 64, kGeneral2K}, Case{0x10196500, 4, 68, kGeneral2K},
                    // Rows of zeros are no timing at all.
                    Case{0x10196500, 4, 22, std::nullopt}, Case{0x10196500, 4, 23, std::nullopt},
                    Case{0x10196500, 4, 37, std::nullopt}, Case{0x10196500, 4, 80, std::nullopt},
                    Case{0x10196500, 4, 0, std::nullopt},
                    // 0x10182800/1 take the general table whatever their type.
                    Case{0x10182800, 8, 33, kGeneral625}, Case{0x10182801, 64, 1, kGeneral1080},
                    // Boards off types 2 and 4 without timing.
                    Case{0x10244100, 8, 1, std::nullopt}, Case{0x10327200, 128, 33, std::nullopt},
                    Case{0x10244100, 4, 1, kGeneral1080}));

// Board-specific tables: 0x10184500 has no timing for formats 21 and 64 although the general table
// has rows for both, and 0x10183400 returns for type 2 format 1 the same row as for format 32.
// 0x10207701 and 0x10196500 take their own row at type 8 but the general table at type 4, and
// 0x10294700 at type 128 format 0 matches 0x10196500's type-8 row.
INSTANTIATE_TEST_SUITE_P(
    BoardTables, TimingLimitsTable,
    testing::Values(Case{0x10184500, 4, 1, TimingLimits{2392, 0, 2960, 1, 0, 1124}},
                    Case{0x10184500, 4, 2, TimingLimits{1975, 0, 2192, 1, 0, 1124}},
                    Case{0x10184500, 4, 19, TimingLimits{1975, 0, 2192, 1, 0, 1124}},
                    Case{0x10184500, 4, 17, TimingLimits{1393, 0, 1648, 6, 1, 746}},
                    Case{0x10184500, 4, 21, std::nullopt},
                    Case{0x10184500, 4, 32, TimingLimits{1626, 0, 1715, 266, 1, 525}},
                    Case{0x10184500, 4, 33, TimingLimits{1617, 0, 1727, 313, 1, 625}},
                    Case{0x10184500, 4, 64, std::nullopt},
                    Case{0x10183400, 4, 33, TimingLimits{1592, 0, 1727, 313, 1, 625}},
                    Case{0x10183400, 4, 32, TimingLimits{1600, 0, 1715, 266, 1, 525}},
                    Case{0x10183400, 2, 1, TimingLimits{1600, 0, 1715, 266, 1, 525}},
                    Case{0x10207701, 8, 1, TimingLimits{4096, 0, 12288, 2048, 0, 6144}},
                    Case{0x10207701, 4, 1, kGeneral1080},
                    Case{0x10196500, 8, 1, TimingLimits{4096, 2048, 6144, 2048, 1024, 3072}},
                    Case{0x10294700, 128, 0, TimingLimits{4096, 2048, 6144, 2048, 1024, 3072}}));

}  // namespace
