// Where each of the card's four channels keeps its control word and its two frame numbers, and
// the per-channel single fields. Channels are numbered 1, 2, 9 and 10 (channels 1 to 4).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "card/register_write_list.h"

inline constexpr std::array<std::uint32_t, 4> kCardChannels = {1, 2, 9, 10};

struct ChannelRegisters {
  std::uint32_t channel;
  std::uint32_t control;
  std::uint32_t hostAccessFrame;
  std::uint32_t outputFrame;
};

inline constexpr std::array<ChannelRegisters, 4> kChannelRegisters = {{
    {1, 1, 2, 3},
    {2, 5, 6, 7},
    {9, 257, 289, 258},
    {10, 260, 290, 261},
}};

// Empty for a value that names no channel.
constexpr std::optional<ChannelRegisters> FindChannelRegisters(std::uint32_t channel) {
  for (const ChannelRegisters& r : kChannelRegisters)
    if (r.channel == channel) return r;
  return std::nullopt;
}

// A channel number the card does not have uses channel 1's registers.
constexpr ChannelRegisters ChannelRegistersOf(std::uint32_t channel) {
  return FindChannelRegisters(channel).value_or(kChannelRegisters[0]);
}

// Fields of a channel control register.
inline constexpr std::uint32_t kChannelModeMask = 0x1, kChannelModeShift = 0;
inline constexpr std::uint32_t kFormatLowMask = 0x1E, kFormatLowShift = 1;
inline constexpr std::uint32_t kFormatHighMask = 0x40, kFormatHighShift = 6;
inline constexpr std::uint32_t kControlBit7Mask = 0x80, kControlBit7Shift = 7;
inline constexpr std::uint32_t kControlBit10Mask = 0x400, kControlBit10Shift = 10;
inline constexpr std::uint32_t kControlBit12Mask = 0x1000, kControlBit12Shift = 12;
inline constexpr std::uint32_t kControlBit14Mask = 0x4000, kControlBit14Shift = 14;
inline constexpr std::uint32_t kControlBit15Mask = 0x8000, kControlBit15Shift = 15;

// The per-channel single fields: one field per channel 1, 2, 9, 10, in that order.
struct PerChannelField {
  std::array<RegisterField, 4> byChannel;
  // Empty for a channel the card does not have: these operations refuse it.
  constexpr std::optional<RegisterField> For(std::uint32_t channel) const {
    for (std::size_t i = 0; i < kCardChannels.size(); ++i)
      if (kCardChannels[i] == channel) return byChannel[i];
    return std::nullopt;
  }
};

inline constexpr PerChannelField kChannelBit28Or29{
    {{{0, 1u << 28, 28}, {0, 1u << 29, 29}, {267, 1u << 28, 28}, {267, 1u << 29, 29}}}};
inline constexpr PerChannelField kChannelRegister68Bit{
    {{{68, 0x10000, 16}, {69, 0x10000, 16}, {69, 0x40000000, 30}, {69, 0x80000000, 31}}}};
inline constexpr PerChannelField kChannelTopByte{
    {{{29, 0xFF000000, 24}, {64, 0xFF000000, 24}, {268, 0xFF000000, 24}, {273, 0xFF000000, 24}}}};
inline constexpr PerChannelField kChannelBit30{
    {{{142, 0x40000000, 30}, {147, 0x40000000, 30}, {291, 0x40000000, 30}, {296, 0x40000000, 30}}}};

// Audio system (R1) and audio source (R2) registers; a value that names no channel uses
// channel 1's.
struct AudioRegisters {
  std::uint32_t system;
  std::uint32_t source;
};
constexpr AudioRegisters AudioRegistersOf(std::uint32_t channel) {
  switch (channel) {
    case 2:
      return {240, 241};
    case 9:
      return {278, 280};
    case 10:
      return {279, 281};
    default:
      return {24, 25};
  }
}
