// Every catalogue of the settings layer is a list of entries (text and values) that fills a
// description record. A catalogue file declares its lists as constexpr arrays of these entries
// and describes an index with DescribeEntry; the records themselves are in settings_records.h.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "boardsettings/settings_records.h"

struct TextEntry {
  std::string_view text;
};

struct TextValueEntry {
  std::string_view text;
  std::uint32_t value = 0;
};

struct TextTwoValuesEntry {
  std::string_view text;
  std::uint32_t value1 = 0;
  std::uint32_t value2 = 0;
};

struct TextThreeValuesEntry {
  std::string_view text;
  std::uint32_t value1 = 0;
  std::uint32_t value2 = 0;
  std::uint32_t value3 = 0;
};

void FillRecord(TextRecord& record, const TextEntry& entry);
void FillRecord(TextValueRecord& record, const TextValueEntry& entry);
void FillRecord(TextTwoValuesRecord& record, const TextTwoValuesEntry& entry);
void FillRecord(TextThreeValuesRecord& record, const TextThreeValuesEntry& entry);
// The timecode record keeps its value in front of the text.
void FillRecord(ValueTextRecord& record, const TextValueEntry& entry);
void FillRecord(AudioInputRecord& record, std::string_view text, float sampleRate);

// Fills `record` with entry `index` of `list` and answers true; an index outside the list fills
// `fallback` instead and answers false. The caller says what the miss means (message, result).
template <class Record, class Entry>
bool DescribeEntry(std::span<const Entry> list, std::uint32_t index, Record& record,
                   const Entry& fallback) {
  if (index < list.size()) {
    FillRecord(record, list[index]);
    return true;
  }
  FillRecord(record, fallback);
  return false;
}
