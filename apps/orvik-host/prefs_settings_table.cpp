#include "prefs_settings_table.h"

#include "text_excerpt.h"

#include "boardsettings/format_short_forms.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace orvik::host {
namespace {

// Room for any name the card output gives.
using NameBuffer = std::array<char, 260>;

template <CardControl Control>
std::int32_t ListCurrent(CardOutput& card, std::int32_t* choice) {
  return card.GetCurrentItem(Control, choice);
}

// A board without convert modes shows "None" as its one, chosen item.
std::int32_t ConvertModeCurrent(CardOutput& card, std::int32_t* choice) {
  std::int32_t count = 0;
  if (card.GetCount(CardControl::ConvertMode, &count) != kCardOutputOk || count == 0) {
    *choice = 0;
    return kCardOutputOk;
  }
  return card.GetCurrentItem(CardControl::ConvertMode, choice);
}

std::int32_t AutoResizeCurrent(CardOutput& card, std::int32_t* choice) {
  *choice = card.GetAutoResize() ? 1 : 0;
  return kCardOutputOk;
}

std::int32_t LutEnabledCurrent(CardOutput& card, std::int32_t* choice) {
  *choice = card.GetLutEnabled() ? 1 : 0;
  return kCardOutputOk;
}

constexpr std::string_view kHdmiOutputKey = "hdmi-output";
constexpr std::string_view kHdmiOutputLabel = "HDMI Output:";
constexpr std::string_view kNoConvertMode = "None";
constexpr std::array<std::string_view, 2> kCheckChoices{"off", "on"};

using L = SettingKind;
using C = CardControl;

// The page's controls from top to bottom. The handlers' calls: a list's change with its selection,
// "Output 8-bit As" for channel 0, the matrices with their index, the check boxes with their state.
constexpr PrefsSetting kSettings[] = {
    {"primary-format", "Primary Format:", L::List, C::PrimaryFormat,
     [](CardOutput& c, std::int32_t i) { return c.SetPrimaryFormat(i); },
     ListCurrent<C::PrimaryFormat>, true, true, false},
    {"auto-resize", "Auto Resize", L::Check, C::PrimaryFormat,
     [](CardOutput& c, std::int32_t i) { return c.SetAutoResize(i == 1); }, AutoResizeCurrent,
     false, false, false},
    {"secondary-format", "Secondary Format:", L::List, C::SecondaryFormat,
     [](CardOutput& c, std::int32_t i) { return c.SetSecondaryFormat(i); },
     ListCurrent<C::SecondaryFormat>, true, true, false},
    {"convert-mode", "Convert Mode:", L::List, C::ConvertMode,
     [](CardOutput& c, std::int32_t i) { return c.SetConvertMode(i); }, ConvertModeCurrent, true,
     false, false},
    {"rgb-range", "YUV<->RGB Range:", L::List, C::RgbRange,
     [](CardOutput& c, std::int32_t i) { return c.SetRgbRange(i); }, ListCurrent<C::RgbRange>, true,
     false, false},
    {"sdi1-output", "SDI1 Output:", L::List, C::Sdi1Output,
     [](CardOutput& c, std::int32_t i) { return c.SetSdi1Output(i); }, ListCurrent<C::Sdi1Output>,
     true, false, false},
    {"sdi2-output", "SDI2 Output:", L::List, C::Sdi2Output,
     [](CardOutput& c, std::int32_t i) { return c.SetSdi2Output(i); }, ListCurrent<C::Sdi2Output>,
     true, false, false},
    {"analog-output", "Analog Output:", L::List, C::AnalogOutput,
     [](CardOutput& c, std::int32_t i) { return c.SetAnalogOutput(i); },
     ListCurrent<C::AnalogOutput>, false, false, false},
    {"reference", "Reference:", L::List, C::Reference,
     [](CardOutput& c, std::int32_t i) { return c.SetReference(i); }, ListCurrent<C::Reference>,
     false, false, false},
    {"output-8bit-as", "Output 8-bit As:", L::List, C::PixelChoice,
     [](CardOutput& c, std::int32_t i) { return c.SetPixelChoice(i, 0); },
     ListCurrent<C::PixelChoice>, false, false, false},
    {"sd-matrix", "YUV SD Matrix:", L::List, C::SdMatrix,
     [](CardOutput& c, std::int32_t i) { return c.SetMatrix(i, 0); }, ListCurrent<C::SdMatrix>,
     false, false, false},
    {"hd-matrix", "YUV HD Matrix:", L::List, C::HdMatrix,
     [](CardOutput& c, std::int32_t i) { return c.SetMatrix(i, 1); }, ListCurrent<C::HdMatrix>,
     false, false, false},
    {"lut", "Import LUT / Clear LUT", L::LutFile, C::PrimaryFormat, nullptr, nullptr, false, false,
     true},
    {"lut-enable", "Enable LUT", L::Check, C::PrimaryFormat,
     [](CardOutput& c, std::int32_t i) { return c.SetLutEnabled(i == 1); }, LutEnabledCurrent,
     false, false, true},
    {"test-pattern", "Test:", L::List, C::TestPattern,
     [](CardOutput& c, std::int32_t i) { return c.SetTestPattern(i); }, ListCurrent<C::TestPattern>,
     false, false, false},
};

std::string Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return std::string(text);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::span<const PrefsSetting> PrefsSettings() { return kSettings; }

const PrefsSetting* FindPrefsSetting(std::string_view key) {
  if (key == kHdmiOutputKey) key = "sdi2-output";
  for (const PrefsSetting& setting : kSettings) {
    if (setting.key == key) return &setting;
  }
  return nullptr;
}

std::string KeyOnBoard(const PrefsSetting& setting, CardOutput& card) {
  if (setting.control == CardControl::Sdi2Output && setting.kind == SettingKind::List &&
      card.HasHdmiOutput()) {
    return std::string(kHdmiOutputKey);
  }
  return std::string(setting.key);
}

std::string LabelOnBoard(const PrefsSetting& setting, CardOutput& card) {
  if (setting.control == CardControl::Sdi2Output && setting.kind == SettingKind::List &&
      card.HasHdmiOutput()) {
    return std::string(kHdmiOutputLabel);
  }
  return std::string(setting.label);
}

std::string AllKeys() {
  std::string keys = "board";
  for (const PrefsSetting& setting : kSettings) keys += ", " + std::string(setting.key);
  return keys + " (hdmi-output for sdi2-output where the board has HDMI)";
}

std::vector<std::string> ChoicesOf(const PrefsSetting& setting, CardOutput& card) {
  std::vector<std::string> choices;
  if (setting.kind == SettingKind::Check) {
    choices.assign(kCheckChoices.begin(), kCheckChoices.end());
    return choices;
  }
  if (setting.kind != SettingKind::List) return choices;
  std::int32_t count = 0;
  if (card.GetCount(setting.control, &count) != kCardOutputOk) count = 0;
  for (std::int32_t index = 0; index < count; ++index) {
    NameBuffer name{};
    if (card.GetItemName(setting.control, index, name) != kCardOutputOk) name.fill('\0');
    choices.emplace_back(name.data());
  }
  if (setting.control == CardControl::ConvertMode && count == 0)
    choices.emplace_back(kNoConvertMode);
  return choices;
}

std::optional<std::int32_t> CurrentChoiceOf(const PrefsSetting& setting, CardOutput& card) {
  if (setting.current == nullptr) return std::nullopt;
  std::int32_t choice = -1;
  if (setting.current(card, &choice) != kCardOutputOk) return std::nullopt;
  return choice;
}

std::optional<std::int32_t> ResolveChoice(const PrefsSetting& setting,
                                          std::span<const std::string> choices,
                                          std::string_view value, std::string& why) {
  const std::string wanted = Trimmed(value);
  const auto count = static_cast<std::int32_t>(choices.size());
  if (wanted.empty()) {
    why = "an empty value";
    return std::nullopt;
  }
  // An index as the page counts its items.
  if (std::all_of(wanted.begin(), wanted.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    std::int32_t index = -1;
    const auto [end, error] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), index);
    if (error == std::errc{} && end == wanted.data() + wanted.size() && index < count) return index;
    why = "no choice has the index " + Excerpt(wanted);
    return std::nullopt;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    if (EqualIgnoringCase(Trimmed(choices[static_cast<std::size_t>(i)]), wanted)) return i;
  }
  if (setting.formatShortForms) {
    const std::vector<std::size_t> fits = FormatsWithShortForm(choices, wanted);
    if (fits.size() == 1) return static_cast<std::int32_t>(fits.front());
    if (fits.size() > 1) {
      why = "\"" + Excerpt(wanted) + "\" fits " + std::to_string(fits.size()) +
            " formats; say which (by rate or scan)";
      return std::nullopt;
    }
  }
  why = "no choice is named \"" + Excerpt(wanted) + "\"";
  return std::nullopt;
}

std::string DescribeChoices(const PrefsSetting& setting, std::span<const std::string> choices) {
  // Each format is shown with its first short form that names it alone in this list.
  std::string text;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i != 0) text += ", ";
    text += std::to_string(i) + " \"" + Trimmed(choices[i]) + "\"";
    if (setting.formatShortForms) {
      const std::string form = UniqueShortForm(choices, i);
      if (!form.empty()) text += " (" + form + ")";
    }
  }
  return text.empty() ? "none" : text;
}

}  // namespace orvik::host
