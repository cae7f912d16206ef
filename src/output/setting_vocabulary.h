// The one vocabulary of a board's settings for every surface that names them (`orvik-card set`,
// `orvik-host prefs`, their JSON and the README): each setting's key, the older short name it is
// also known by, the page's label, the form its value takes and where the choice is kept. A value
// a user types is matched against the choices here, refused here in one wording that lists the
// choices, and a usage mistake answers the same exit code in every tool.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CVexoCard2;

namespace orvik::output {

enum class SettingId {
  PrimaryFormat,
  AutoResize,
  SecondaryFormat,
  ConvertMode,
  RgbRange,
  Sdi1Output,
  Sdi2Output,
  AnalogOutput,
  Reference,
  VideoLimit,
  Output8BitAs,
  SdMatrix,
  HdMatrix,
  Lut,
  LutEnable,
  TestPattern,
};

enum class ValueForm {
  Choice,   // one of a list: its index, its text, or (formats) a short form such as 1080p25
  OnOff,    // "off" or "on"
  LutFile,  // a LUT file, or "none"
};

// Where a choice lives: on the board (the board settings layer applies it; the plug-in keeps it in
// its stored record too), or only in the plug-in's stored record (it shapes the frames the plug-in
// sends, and no register holds it).
enum class SettingHome { Board, PluginRecord };

struct SettingWord {
  SettingId id;
  std::string_view key;
  std::string_view alias;  // the short name `orvik-card set` used; empty when none
  std::string_view label;  // the page's label ("SDI2 Output:" reads "HDMI Output:" on some)
  ValueForm form;
  SettingHome home;
  bool formatShortForms;  // the format lists take "1080p25", "1080i59.94", "720p50", "486i"
  bool needsLut;          // only a board with a LUT offers it
  std::string_view meaning;
};

// The exit code of a usage mistake (an unknown key, a value that is not among the choices) in
// every tool; 1 is an operation that failed.
inline constexpr int kSettingUsageMistake = 2;
// The second output's key where the board's second output is HDMI.
inline constexpr std::string_view kHdmiOutputKey = "hdmi-output";
inline constexpr std::string_view kNoLutValue = "none";
// The text a board without convert modes shows as its one choice.
inline constexpr std::string_view kNoConvertModeChoice = "None";

// Every setting, in the page's order (the order a change of several is applied in).
std::span<const SettingWord> SettingWords();
const SettingWord& WordOf(SettingId id);
// The setting a key names: its key, its alias, or "hdmi-output"; null for none.
const SettingWord* FindSettingWord(std::string_view key);
// The key and label a user sees for `word` on a board whose second output is (or is not) HDMI.
std::string KeyOnBoard(const SettingWord& word, bool hdmiSecondOutput);
std::string LabelOnBoard(const SettingWord& word, bool hdmiSecondOutput);
// Every key, with its alias, for messages and --help.
std::string AllSettingKeys();
// What the value of `word` takes, in words.
std::string_view ValueFormText(const SettingWord& word);

// The choices of an on/off setting.
std::vector<std::string> OnOffChoices();

// The position `value` names among `choices`: the text itself (case and blanks around either do
// not matter, so an empty or all-blank choice is named by an empty value), a decimal index, "on" or
// "off", or a short form that fits exactly one format. Where several choices carry the text, the
// `current` one when it is among them (so a setting written out and read back stays), else the
// first. nullopt with the reason in `why`.
std::optional<std::int32_t> ResolveChoice(const SettingWord& word,
                                          std::span<const std::string> choices,
                                          std::string_view value, std::string& why,
                                          std::optional<std::int32_t> current = std::nullopt);

// The choices as a message lists them: 0 "1920x1080 @ 25.00p" (1080p25), 1 ...
std::string DescribeChoices(const SettingWord& word, std::span<const std::string> choices);

// The refusals every tool gives, word for word (the tool adds its own name in front).
std::string UnknownKeyRefusal(std::string_view key, std::string_view value);
std::string ValueRefusal(std::string_view key, std::string_view value, std::string_view why);
// A value not among the choices of `key` on the board at scan position `position`.
std::string ChoiceRefusal(std::string_view key, std::string_view value, std::string_view why,
                          int position, const SettingWord& word,
                          std::span<const std::string> choices);

// ---- the board's own settings, read through the board settings layer ----

// The choices the board settings layer offers for a setting kept on the board, by position, as
// the page lists them (a board without convert modes shows "None"); on/off for an on/off setting.
std::vector<std::string> BoardChoices(const SettingWord& word, CVexoCard2& board);
// The current choice of a setting kept on the board, as the object's settings record holds it.
std::optional<std::int32_t> BoardCurrentChoice(const SettingWord& word, CVexoCard2& board);

}  // namespace orvik::output
