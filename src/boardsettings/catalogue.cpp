/*
 * Copies an entry's text and values into the description record of matching shape. DescribeEntry
 * picks the overload from the record and entry types, so each record kind it serves needs an
 * overload here.
 */
#include "boardsettings/catalogue.h"

void FillRecord(TextRecord& record, const TextEntry& entry) { CopyText(record.text, entry.text); }

void FillRecord(TextValueRecord& record, const TextValueEntry& entry) {
  CopyText(record.text, entry.text);
  record.value = entry.value;
}

void FillRecord(TextTwoValuesRecord& record, const TextTwoValuesEntry& entry) {
  CopyText(record.text, entry.text);
  record.value1 = entry.value1;
  record.value2 = entry.value2;
}

void FillRecord(TextThreeValuesRecord& record, const TextThreeValuesEntry& entry) {
  CopyText(record.text, entry.text);
  record.value1 = entry.value1;
  record.value2 = entry.value2;
  record.value3 = entry.value3;
}

void FillRecord(ValueTextRecord& record, const TextValueEntry& entry) {
  record.value = entry.value;
  CopyText(record.text, entry.text);
}

// Audio input records are built from a text and a rate rather than from an entry, so
// DescribeEntry, which passes one entry, can never reach this overload.
void FillRecord(AudioInputRecord& record, std::string_view text, float sampleRate) {
  CopyText(record.text, text);
  record.sampleRate = sampleRate;
}
