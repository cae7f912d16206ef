// Puts a board into a given state of second-format choices the way the per-card output does it
// (whole record out, change, whole record back), so that the output catalogues can be walked in
// each state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "settings_test_board.h"

// A copy of a field of a packed record: the test macros take their arguments by reference, which
// must never bind to an unaligned field.
template <class T>
T Unpacked(T value) {
  return value;
}

struct ExpectedEntry {
  std::string_view text;
  std::uint32_t value = 0;
};

struct ExpectedThreeValues {
  std::string_view text;
  std::uint32_t value1 = 0;
  std::uint32_t value2 = 0;
  std::uint32_t value3 = 0;
};

// The current choices a catalogue case starts from. Converter and secondary entries are taken
// from the board's own catalogue at the primary format.
struct OutputChoices {
  std::string_view primary;
  std::uint32_t converterIndex = 0;
  std::uint32_t secondaryIndex = 0;
  std::uint32_t videoInputIndex = 0;
};

inline void ApplyChoices(SettingsTestBoard& board, const OutputChoices& choices) {
  if (!choices.primary.empty()) board.SetPrimaryFormat(choices.primary);
  auto record = board.Settings();
  TextValueRecord entry{};
  if (choices.converterIndex != 0) {
    EXPECT_TRUE(board.card.GetConverterFormatInfo(choices.converterIndex, &entry));
    record->converterFormat = entry;
  }
  record->converterFormatIndex = choices.converterIndex;
  if (choices.secondaryIndex != 0) {
    EXPECT_TRUE(board.card.GetSecondaryFormatInfo(choices.secondaryIndex, &entry));
    record->secondaryFormat = entry;
  }
  record->secondaryFormatIndex = choices.secondaryIndex;
  record->videoInputIndex = choices.videoInputIndex;
  ASSERT_TRUE(board.card.SetSettings(record.get()));
}

inline void StoreSDI1(SettingsTestBoard& board, std::string_view text, std::uint32_t value) {
  auto record = board.Settings();
  CopyText(record->sdi1Output.text, text);
  record->sdi1Output.value = value;
  ASSERT_TRUE(board.card.SetSettings(record.get()));
}
