/*
 * Appends the crosspoint writes that route a test pattern for one channel and frame-buffer format
 * to a RegisterWriteList. The format's colour kind, the channel and the route flag pick one row of
 * a fixed table, and each entry of that row becomes a write of an 8-bit field.
 */
#include "card/test_pattern_routing.h"

#include <array>
#include <span>

#include "cardmodel/frame_buffer_formats.h"

namespace {

struct RoutingEntry {
  std::uint32_t registerNumber;
  std::uint32_t lowBit;  // the 8-bit field starts here
  std::uint32_t source;
};

// Which channels and which route flag a row of the routing table applies to.
enum class ChannelMatch { One, Two, Nine, Ten, AnyButOne };
enum class FlagMatch { Any, Clear, Set };

struct RoutingRow {
  ChannelMatch channels;
  FrameBufferColourKind kind;
  FlagMatch flag;
  std::span<const RoutingEntry> entries;
};

// Each entry becomes a mask of 0xFF shifted by lowBit: {141, 16, 8} writes 8 into bits 16-23 of
// register 141.
constexpr std::array<RoutingEntry, 3> kChannel1YCbCr = {{{141, 16, 8}, {138, 0, 8}, {138, 8, 8}}};
constexpr std::array<RoutingEntry, 2> kChannel1RGB = {{{136, 8, 136}, {138, 8, 5}}};
constexpr std::array<RoutingEntry, 3> kChannel1RGBFlagged = {
    {{137, 24, 136}, {138, 8, 11}, {138, 16, 11}}};
constexpr std::array<RoutingEntry, 5> kChannel1DVCProOrHDV = {
    {{136, 24, 8}, {138, 16, 7}, {141, 16, 7}, {138, 0, 7}, {138, 8, 7}}};
constexpr std::array<RoutingEntry, 3> kChannel2YCbCr = {
    {{138, 0, 15}, {141, 16, 15}, {138, 16, 15}}};
constexpr std::array<RoutingEntry, 3> kChannel9YCbCr = {
    {{138, 0, 36}, {141, 16, 36}, {164, 0, 36}}};
constexpr std::array<RoutingEntry, 3> kChannel10YCbCr = {
    {{138, 0, 37}, {141, 16, 37}, {164, 8, 37}}};
constexpr std::array<RoutingEntry, 5> kOtherChannelRGB = {
    {{140, 16, 143}, {138, 8, 144}, {141, 16, 144}, {138, 0, 144}, {138, 16, 144}}};
constexpr std::array<RoutingEntry, 5> kOtherChannelDVCProOrHDV = {
    {{136, 24, 8}, {138, 16, 15}, {141, 16, 15}, {138, 0, 15}, {138, 16, 15}}};

using K = FrameBufferColourKind;
constexpr std::array<RoutingRow, 9> kTestPatternRouting = {{
    {ChannelMatch::One, K::YCbCr, FlagMatch::Any, kChannel1YCbCr},
    {ChannelMatch::One, K::RGB, FlagMatch::Clear, kChannel1RGB},
    {ChannelMatch::One, K::RGB, FlagMatch::Set, kChannel1RGBFlagged},
    {ChannelMatch::One, K::DVCProOrHDV, FlagMatch::Any, kChannel1DVCProOrHDV},
    {ChannelMatch::Two, K::YCbCr, FlagMatch::Any, kChannel2YCbCr},
    {ChannelMatch::Nine, K::YCbCr, FlagMatch::Any, kChannel9YCbCr},
    {ChannelMatch::Ten, K::YCbCr, FlagMatch::Any, kChannel10YCbCr},
    {ChannelMatch::AnyButOne, K::RGB, FlagMatch::Any, kOtherChannelRGB},
    {ChannelMatch::AnyButOne, K::DVCProOrHDV, FlagMatch::Any, kOtherChannelDVCProOrHDV},
}};

bool ChannelMatches(ChannelMatch match, std::uint32_t channel) {
  switch (match) {
    case ChannelMatch::One:
      return channel == 1;
    case ChannelMatch::Two:
      return channel == 2;
    case ChannelMatch::Nine:
      return channel == 9;
    case ChannelMatch::Ten:
      return channel == 10;
    case ChannelMatch::AnyButOne:
      // Channels other than 1, 2, 9 and 10 match here too, so channel 3 gets the RGB and
      // DVCPro/HDV routes but no YCbCr one.
      return channel != 1;
  }
  // Reached only for a ChannelMatch value outside the enumerators.
  return false;
}

bool FlagMatches(FlagMatch match, bool routeFlag) {
  // Clear matches only an unset flag and Set only a set one; only channel 1's RGB rows look at the
  // flag.
  return match == FlagMatch::Any || (match == FlagMatch::Set) == routeFlag;
}

}  // namespace

bool AppendTestPatternRouting(RegisterWriteList& list, std::uint32_t channel, std::uint32_t format,
                              bool routeFlag) {
  const FrameBufferColourKind kind = ColourKindOfFrameBufferFormat(format);
  // The first matching row decides; QRez has no row at all, so it returns false with nothing
  // appended.
  for (const RoutingRow& row : kTestPatternRouting) {
    if (row.kind != kind || !ChannelMatches(row.channels, channel) ||
        !FlagMatches(row.flag, routeFlag))
      continue;
    bool appended = false;
    for (const RoutingEntry& e : row.entries)
      appended = list.Add({e.registerNumber, 0xFFu << e.lowBit, e.lowBit}, e.source);
    return appended;
  }
  return false;
}
