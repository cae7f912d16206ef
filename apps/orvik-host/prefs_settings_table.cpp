/*
 * Defines the command line's table of preferences rows, in page order, and answers questions about
 * them. Each row ties a vocabulary word to the card output's list control, a capture-free function
 * that makes a change, and one that reads the current choice. FindPrefsSetting resolves a key
 * through the vocabulary and then picks the row holding that same word object. ChoicesOf and
 * CurrentChoiceOf ask the card at call time, so their answers follow what the board offers now.
 */
#include "prefs_settings_table.h"

#include <array>

namespace orvik::host {
namespace {

// Room for any name the card output gives.
using NameBuffer = std::array<char, 260>;

// A template, so that each list row gets its own plain function with the control fixed at compile
// time, matching the row's `current` pointer type.
template <CardControl Control>
std::int32_t ListCurrent(CardOutput& card, std::int32_t* choice) {
  return card.GetCurrentItem(Control, choice);
}

// A board without convert modes shows "None" as its one, chosen item.
std::int32_t ConvertModeCurrent(CardOutput& card, std::int32_t* choice) {
  // A failed count read is treated like a count of 0. Either way the answer is choice 0 with
  // success, which is the position of the lone "None" that ChoicesOf lists for this control when
  // it counts 0.
  std::int32_t count = 0;
  if (card.GetCount(CardControl::ConvertMode, &count) != kCardOutputOk || count == 0) {
    *choice = 0;
    return kCardOutputOk;
  }
  // Only a board that reports at least one convert mode is asked for its current one.
  return card.GetCurrentItem(CardControl::ConvertMode, choice);
}

// On/off rows answer 1 for on and 0 for off, and never fail. Their change functions turn the
// setting on only for index 1.
std::int32_t AutoResizeCurrent(CardOutput& card, std::int32_t* choice) {
  *choice = card.GetAutoResize() ? 1 : 0;
  return kCardOutputOk;
}

std::int32_t LutEnabledCurrent(CardOutput& card, std::int32_t* choice) {
  *choice = card.GetLutEnabled() ? 1 : 0;
  return kCardOutputOk;
}

using C = CardControl;
using output::WordOf;

// The handlers' calls: a list's change with its selection, "Output 8-bit As" for channel 0, the
// matrices with their index, the check boxes with their state.
const PrefsSetting kSettings[] = {
    {WordOf(SettingId::PrimaryFormat), C::PrimaryFormat,
     [](CardOutput& c, std::int32_t i) { return c.SetPrimaryFormat(i); },
     ListCurrent<C::PrimaryFormat>, true},
    {WordOf(SettingId::AutoResize), C::PrimaryFormat,
     [](CardOutput& c, std::int32_t i) { return c.SetAutoResize(i == 1); }, AutoResizeCurrent,
     false},
    {WordOf(SettingId::SecondaryFormat), C::SecondaryFormat,
     [](CardOutput& c, std::int32_t i) { return c.SetSecondaryFormat(i); },
     ListCurrent<C::SecondaryFormat>, true},
    {WordOf(SettingId::ConvertMode), C::ConvertMode,
     [](CardOutput& c, std::int32_t i) { return c.SetConvertMode(i); }, ConvertModeCurrent, true},
    {WordOf(SettingId::RgbRange), C::RgbRange,
     [](CardOutput& c, std::int32_t i) { return c.SetRgbRange(i); }, ListCurrent<C::RgbRange>,
     true},
    {WordOf(SettingId::Sdi1Output), C::Sdi1Output,
     [](CardOutput& c, std::int32_t i) { return c.SetSdi1Output(i); }, ListCurrent<C::Sdi1Output>,
     true},
    {WordOf(SettingId::Sdi2Output), C::Sdi2Output,
     [](CardOutput& c, std::int32_t i) { return c.SetSdi2Output(i); }, ListCurrent<C::Sdi2Output>,
     true},
    {WordOf(SettingId::AnalogOutput), C::AnalogOutput,
     [](CardOutput& c, std::int32_t i) { return c.SetAnalogOutput(i); },
     ListCurrent<C::AnalogOutput>, false},
    {WordOf(SettingId::Reference), C::Reference,
     [](CardOutput& c, std::int32_t i) { return c.SetReference(i); }, ListCurrent<C::Reference>,
     false},
    {WordOf(SettingId::VideoLimit), C::VideoLimit,
     [](CardOutput& c, std::int32_t i) { return c.SetVideoLimit(i); }, ListCurrent<C::VideoLimit>,
     false},
    {WordOf(SettingId::Output8BitAs), C::PixelChoice,
     [](CardOutput& c, std::int32_t i) { return c.SetPixelChoice(i, 0); },
     ListCurrent<C::PixelChoice>, false},
    {WordOf(SettingId::SdMatrix), C::SdMatrix,
     [](CardOutput& c, std::int32_t i) { return c.SetMatrix(i, 0); }, ListCurrent<C::SdMatrix>,
     false},
    {WordOf(SettingId::HdMatrix), C::HdMatrix,
     [](CardOutput& c, std::int32_t i) { return c.SetMatrix(i, 1); }, ListCurrent<C::HdMatrix>,
     false},
    {WordOf(SettingId::Lut), C::PrimaryFormat, nullptr, nullptr, false},
    {WordOf(SettingId::LutEnable), C::PrimaryFormat,
     [](CardOutput& c, std::int32_t i) { return c.SetLutEnabled(i == 1); }, LutEnabledCurrent,
     false},
    {WordOf(SettingId::TestPattern), C::TestPattern,
     [](CardOutput& c, std::int32_t i) { return c.SetTestPattern(i); }, ListCurrent<C::TestPattern>,
     false},
};

}  // namespace

// The span takes its size from the array, so a row added to kSettings needs no count kept
// elsewhere.
std::span<const PrefsSetting> PrefsSettings() { return kSettings; }

const PrefsSetting* FindPrefsSetting(std::string_view key) {
  // The vocabulary resolves aliases and "hdmi-output". The row is then matched by the address of
  // its word, not by comparing contents, so a row must refer to the vocabulary's own SettingWord
  // object. A known key with no row gives null.
  const SettingWord* word = output::FindSettingWord(key);
  if (word == nullptr) return nullptr;
  for (const PrefsSetting& setting : kSettings) {
    if (&setting.word == word) return &setting;
  }
  return nullptr;
}

std::string KeyOnBoard(const PrefsSetting& setting, CardOutput& card) {
  // Whether the board has an HDMI output decides which key and label the vocabulary answers.
  return output::KeyOnBoard(setting.word, card.HasHdmiOutput());
}

std::string LabelOnBoard(const PrefsSetting& setting, CardOutput& card) {
  return output::LabelOnBoard(setting.word, card.HasHdmiOutput());
}

std::vector<std::string> ChoicesOf(const PrefsSetting& setting, CardOutput& card) {
  // On/off rows take their texts from the vocabulary and ask the card nothing. Forms other than
  // on/off and Choice, such as the LUT file, get an empty list.
  if (setting.word.form == ValueForm::OnOff) return output::OnOffChoices();
  std::vector<std::string> choices;
  if (setting.word.form != ValueForm::Choice) return choices;
  std::int32_t count = 0;
  // A failed count read yields no listed items, not an error.
  if (card.GetCount(setting.control, &count) != kCardOutputOk) count = 0;
  for (std::int32_t index = 0; index < count; ++index) {
    NameBuffer name{};
    // An unreadable name is kept as an empty string, so every position still matches the card's
    // item index.
    if (card.GetItemName(setting.control, index, name) != kCardOutputOk) name.fill('\0');
    choices.emplace_back(name.data());
  }
  // Example: GetCount reports 0 convert modes, giving {"None"}, which agrees with
  // ConvertModeCurrent answering 0.
  if (setting.control == CardControl::ConvertMode && count == 0)
    choices.emplace_back(output::kNoConvertModeChoice);
  return choices;
}

std::optional<std::int32_t> CurrentChoiceOf(const PrefsSetting& setting, CardOutput& card) {
  // The LUT row has no reader, so it has no current choice.
  if (setting.current == nullptr) return std::nullopt;
  std::int32_t choice = -1;
  // Any status other than kCardOutputOk gives nullopt, whatever was written to `choice`.
  if (setting.current(card, &choice) != kCardOutputOk) return std::nullopt;
  return choice;
}

}  // namespace orvik::host
