// The thirteen test patterns by number and name, and the line layout of the eight stored ones:
// per video standard, which lines (counted from the first active line) take which line template.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "testpattern/line_templates.h"

enum TestPatternNumber : std::uint32_t {
  kPattern100ColorBars = 0,
  kPattern75ColorBars = 1,
  kPatternRamp = 2,
  kPatternMultiburst = 3,
  kPatternLinesweep = 4,
  kPatternCheckField = 5,
  kPatternFlatField = 6,
  kPatternMultiPattern = 7,
  kPatternBlack = 8,
  kPatternBorder = 9,
  kPatternSlantRamp = 10,
  kPatternVerticalSweep = 11,
  kPatternZonePlate = 12,
};
inline constexpr std::uint32_t kTestPatternCount = 13;
// Patterns below this number are stored as line templates; the others are computed.
inline constexpr std::uint32_t kStoredPatternCount = 8;

inline constexpr std::array<std::string_view, kTestPatternCount> kTestPatternNames = {
    "100% ColorBars", "75% ColorBars",  "Ramp",          "Multiburst", "Linesweep",
    "Check Field",    "Flat Field",     "Multi Pattern", "Black",      "Border",
    "Slant Ramp",     "Vertical Sweep", "Zone Plate"};

// Lines firstLine to lastLine (both counted from the first active line) take one template.
struct PatternSegment {
  std::uint16_t firstLine;
  std::uint16_t lastLine;
  LineTemplateId lineTemplate;
};

inline constexpr std::size_t kMaxPatternSegments = 8;
struct PatternSegments {
  std::uint8_t count = 0;
  std::array<PatternSegment, kMaxPatternSegments> segments{};
  std::span<const PatternSegment> Used() const noexcept { return {segments.data(), count}; }
};

inline constexpr std::uint32_t kStoredPatternStandards = 6;
struct StoredPattern {
  std::string_view name;
  std::array<PatternSegments, kStoredPatternStandards> byStandard;  // video standards 0 to 5
};

// The stored pattern of a number below kStoredPatternCount; null for any other.
const StoredPattern* FindStoredPattern(std::uint32_t patternNumber) noexcept;
