/*
 * Checks AppendTestPatternRouting against a table of expected crosspoint entries for each channel,
 * format and flag. Routes flattens a list into register, low bit and source triples and checks
 * that every entry writes exactly one 8-bit field, so rows can be compared as plain vectors. Each
 * row runs on a freshly cleared list, and the return value must be true exactly when the row
 * expects entries. The last test shows that entries go after those already held, and that a list
 * too full for the whole route keeps the part that fit and reports false.
 */
#include "card/test_pattern_routing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One routing entry as the crosspoint sees it: register, 8-bit field at lowBit, source code.
struct Route {
  std::uint32_t reg, lowBit, source;
  // Defaulted equality lets EXPECT_EQ compare whole vectors of routes, and the PrintTo overloads
  // make failures readable.
  friend bool operator==(const Route&, const Route&) = default;
};

void PrintTo(const Route& r, std::ostream* os) {
  *os << r.reg << " bits " << r.lowBit << "-" << r.lowBit + 7 << " <- " << r.source;
}

std::vector<Route> Routes(const RegisterWriteList& list) {
  std::vector<Route> routes;
  for (const RegisterWrite& w : list.Writes()) {
    // The mask must be 0xFF moved up by the entry's shift, for example 0xFF0000 for shift 16, so
    // lowBit alone describes the field.
    EXPECT_EQ(w.mask, 0xFFu << w.shift) << "register " << w.registerNumber;
    routes.push_back({w.registerNumber, w.shift, w.value});
  }
  return routes;
}

struct Case {
  std::uint32_t channel, format;
  bool routeFlag;
  std::vector<Route> expected;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << "channel " << c.channel << " format " << c.format << (c.routeFlag ? " flagged" : "");
}

class TestPatternRoutingTable : public testing::TestWithParam<Case> {};

TEST_P(TestPatternRoutingTable, AppendsTheRowsEntriesInOrder) {
  const Case& c = GetParam();
  RegisterWriteList list;
  list.Clear();
  // An empty expected list means no route, and then the call must also return false.
  EXPECT_EQ(AppendTestPatternRouting(list, c.channel, c.format, c.routeFlag), !c.expected.empty());
  EXPECT_EQ(Routes(list), c.expected);
}

// Route lists shared by several rows: channel 1 with formats 0, 1, 23 or 27 expects kCh1YCbCr
// whether the flag is set or not, while the flagged rows for formats 4 and 16 expect
// kCh1RgbFlagged.
const std::vector<Route> kCh1YCbCr = {{141, 16, 8}, {138, 0, 8}, {138, 8, 8}};
const std::vector<Route> kCh1Rgb = {{136, 8, 136}, {138, 8, 5}};
const std::vector<Route> kCh1RgbFlagged = {{137, 24, 136}, {138, 8, 11}, {138, 16, 11}};
const std::vector<Route> kCh1Compressed = {
    {136, 24, 8}, {138, 16, 7}, {141, 16, 7}, {138, 0, 7}, {138, 8, 7}};
const std::vector<Route> kCh2YCbCr = {{138, 0, 15}, {141, 16, 15}, {138, 16, 15}};
const std::vector<Route> kCh9YCbCr = {{138, 0, 36}, {141, 16, 36}, {164, 0, 36}};
const std::vector<Route> kCh10YCbCr = {{138, 0, 37}, {141, 16, 37}, {164, 8, 37}};
// kOtherRgb serves channels 2, 9, 10 and 3, and kOtherCompressed serves channels 2, 10 and 0, so
// channels the card lacks land in these lists too.
const std::vector<Route> kOtherRgb = {
    {140, 16, 143}, {138, 8, 144}, {141, 16, 144}, {138, 0, 144}, {138, 16, 144}};
const std::vector<Route> kOtherCompressed = {
    {136, 24, 8}, {138, 16, 15}, {141, 16, 15}, {138, 0, 15}, {138, 16, 15}};

INSTANTIATE_TEST_SUITE_P(
    EveryRow, TestPatternRoutingTable,
    testing::Values(Case{1, 0, false, kCh1YCbCr}, Case{1, 1, true, kCh1YCbCr},
                    Case{1, 23, false, kCh1YCbCr}, Case{1, 27, true, kCh1YCbCr},
                    Case{1, 2, false, kCh1Rgb}, Case{1, 22, false, kCh1Rgb},
                    Case{1, 4, true, kCh1RgbFlagged}, Case{1, 16, true, kCh1RgbFlagged},
                    Case{1, 9, false, kCh1Compressed}, Case{1, 11, true, kCh1Compressed},
                    Case{2, 5, false, kCh2YCbCr}, Case{2, 8, true, kCh2YCbCr},
                    Case{9, 14, false, kCh9YCbCr}, Case{9, 31, false, kCh9YCbCr},
                    Case{10, 17, true, kCh10YCbCr}, Case{2, 2, false, kOtherRgb},
                    Case{9, 12, true, kOtherRgb}, Case{10, 21, false, kOtherRgb},
                    Case{3, 7, false, kOtherRgb}, Case{2, 9, false, kOtherCompressed},
                    Case{10, 11, true, kOtherCompressed}, Case{0, 9, false, kOtherCompressed},
                    // No route: QRez anywhere, a YCbCr format on a channel the card does not have.
                    Case{1, 10, false, {}}, Case{2, 10, true, {}}, Case{9, 10, false, {}},
                    Case{3, 0, false, {}}, Case{0, 1, true, {}}, Case{11, 23, false, {}}));

TEST(TestPatternRouting, AppendsBehindWhatTheListHoldsAndReportsAFullList) {
  RegisterWriteList list;
  list.Clear();
  // Thirteen placeholder entries leave room for two of the three channel 1 YCbCr entries.
  for (std::uint32_t i = 0; i < 13; ++i) ASSERT_TRUE(list.Add({1, 1, 0}, 0));
  // Channel 1 YCbCr has three entries: two fit, the last one is refused.
  EXPECT_FALSE(AppendTestPatternRouting(list, 1, 0, false));
  EXPECT_EQ(list.count, 15u);
  // Entries 13 and 14 are the first two of kCh1YCbCr in order, so the route stops at the first
  // refused entry and the count stays at the capacity.
  EXPECT_EQ(list.entries[13].registerNumber, 141u);
  EXPECT_EQ(list.entries[14].registerNumber, 138u);
}

}  // namespace
