/*
 * Holds the segment layout of each stored pattern for every video standard as one constexpr table,
 * looked up by pattern number. Segments fills a fixed-size PatternSegments in list order. Stored
 * expands five layouts into six standards by reusing standard 0's layout for standard 4, and
 * WholeFrame spans each standard's full active height with one template. Segment line numbers
 * count from the first active line and include both ends.
 */
#include "testpattern/pattern_catalogue.h"

#include <initializer_list>

namespace {

using enum LineTemplateId;

// A list may hold at most kMaxPatternSegments entries; in constant evaluation a longer one stops
// compilation instead of writing past the array.
constexpr PatternSegments Segments(std::initializer_list<PatternSegment> list) {
  PatternSegments result;
  for (const PatternSegment& segment : list) result.segments[result.count++] = segment;
  return result;
}

// Standard 4 shares the lines of standard 0; standard 5 lays out the 1920-pixel templates over
// its own 1556 lines.
constexpr StoredPattern Stored(std::string_view name, PatternSegments standard0,
                               PatternSegments standard1, PatternSegments standard2,
                               PatternSegments standard3, PatternSegments standard5) {
  return {name, {standard0, standard1, standard2, standard3, standard0, standard5}};
}

// One template over the whole active picture.
constexpr StoredPattern WholeFrame(std::string_view name, LineTemplateId t) {
  // Each last line is the active height less one, for heights of 1080, 720, 486, 576 and 1556
  // lines.
  return Stored(name, Segments({{0, 1079, t}}), Segments({{0, 719, t}}), Segments({{0, 485, t}}),
                Segments({{0, 575, t}}), Segments({{0, 1555, t}}));
}

constexpr std::array<StoredPattern, kStoredPatternCount> kStoredPatterns = {
    WholeFrame(kTestPatternNames[0], kBars100),
    WholeFrame(kTestPatternNames[1], kBars75),
    WholeFrame(kTestPatternNames[2], kRamp),
    WholeFrame(kTestPatternNames[3], kMultiburst),
    Stored(kTestPatternNames[4],
           Segments({{0, 181, kSweepLeadIn}, {182, 901, kSweep}, {902, 1079, kSweepLeadOut}}),
           Segments({{0, 120, kSweepLeadIn}, {121, 600, kSweep}, {601, 719, kSweepLeadOut}}),
           Segments({{0, 340, kSweep}, {341, 485, kSweepLeadOut}}),
           Segments({{0, 403, kSweep}, {404, 575, kSweepLeadOut}}),
           Segments({{0, 261, kSweepLeadIn}, {262, 1298, kSweep}, {1299, 1555, kSweepLeadOut}})),
    Stored(kTestPatternNames[5],
           Segments({{0, 0, kCheckField0},
                     {1, 1, kCheckField1},
                     {2, 2, kCheckField2},
                     {3, 542, kCheckField3},
                     {543, 1079, kCheckField4}}),
           Segments({{0, 1, kCheckField1}, {2, 360, kCheckField3}, {361, 719, kCheckField4}}),
           Segments({{0, 242, kCheckField3}, {243, 485, kCheckField4}}),
           Segments({{0, 287, kCheckField3}, {288, 575, kCheckField4}}),
           Segments({{0, 0, kCheckField0},
                     {1, 1, kCheckField1},
                     {2, 2, kCheckField2},
                     {3, 781, kCheckField3},
                     {782, 1555, kCheckField4}})),
    WholeFrame(kTestPatternNames[6], kFlatField),
    Stored(kTestPatternNames[7],
           Segments({{0, 215, kBars100},
                     {216, 431, kBars75},
                     {432, 647, kRamp},
                     {648, 863, kMultiburst},
                     {864, 1079, kMultiPatternLevels}}),
           Segments({{0, 143, kBars100},
                     {144, 287, kBars75},
                     {288, 431, kRamp},
                     {432, 575, kMultiburst},
                     {576, 719, kMultiPatternLevels}}),
           Segments({{0, 97, kBars100},
                     {98, 195, kBars75},
                     {196, 293, kRamp},
                     {294, 389, kMultiburst},
                     {390, 485, kMultiPatternLevels}}),
           Segments({{0, 115, kBars100},
                     {116, 231, kBars75},
                     {232, 347, kRamp},
                     {348, 463, kMultiburst},
                     {464, 575, kMultiPatternLevels}}),
           Segments({{0, 310, kBars100},
                     {311, 621, kBars75},
                     {622, 932, kRamp},
                     {933, 1243, kMultiburst},
                     {1244, 1555, kMultiPatternLevels}})),
};

}  // namespace

// Numbers 8 to 12, and any higher number, return null.
const StoredPattern* FindStoredPattern(std::uint32_t patternNumber) noexcept {
  return patternNumber < kStoredPatterns.size() ? &kStoredPatterns[patternNumber] : nullptr;
}
