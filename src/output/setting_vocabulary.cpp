/*
 * Holds the settings vocabulary: the page's settings in page order, each with its key, optional
 * alias, page label, value form, home and whether format short forms apply. It turns a typed key
 * into a word and a typed value into a choice index, and writes the texts of refusals. A caller
 * finds the word with FindSettingWord, asks the board for its choice texts with BoardChoices, and
 * resolves the value with ResolveChoice, passing BoardCurrentChoice as `current`. When a value
 * fails, the `why` text ResolveChoice leaves goes into ChoiceRefusal, which also lists the board's
 * choices.
 */
#include "setting_vocabulary.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>

#include "boardsettings/format_short_forms.h"
#include "boardsettings/vexo_card2.h"

namespace orvik::output {
namespace {

using F = ValueForm;
using H = SettingHome;
using S = SettingId;

// LabelOnBoard shows this label instead of Sdi2Output's own label when the board's second output
// is HDMI.
constexpr std::string_view kHdmiOutputLabel = "HDMI Output:";

// The page's controls from top to bottom; the video limit, which the page does not show, where the
// board settings layer applies it (after the reference).
constexpr SettingWord kWords[] = {
    {S::PrimaryFormat, "primary-format", "format", "Primary Format:", F::Choice, H::Board, true,
     false, "the primary video format"},
    {S::AutoResize, "auto-resize", "", "Auto Resize", F::OnOff, H::PluginRecord, false, false,
     "scale each image to the format's picture"},
    {S::SecondaryFormat, "secondary-format", "secondary", "Secondary Format:", F::Choice, H::Board,
     true, false, "the converter's second format"},
    {S::ConvertMode, "convert-mode", "convert", "Convert Mode:", F::Choice, H::Board, false, false,
     "how the converter makes the second format"},
    {S::RgbRange, "rgb-range", "rgb", "YUV<->RGB Range:", F::Choice, H::Board, false, false,
     "full or legal range between YCbCr and RGB"},
    {S::Sdi1Output, "sdi1-output", "sdi1", "SDI1 Output:", F::Choice, H::Board, false, false,
     "what the first SDI connector carries"},
    {S::Sdi2Output, "sdi2-output", "sdi2", "SDI2 Output:", F::Choice, H::Board, false, false,
     "what the second SDI (or HDMI) connector carries"},
    {S::AnalogOutput, "analog-output", "analog", "Analog Output:", F::Choice, H::Board, false,
     false, "the analog connector's signal"},
    {S::Reference, "reference", "", "Reference:", F::Choice, H::Board, false, false,
     "the genlock reference"},
    {S::VideoLimit, "video-limit", "limit", "Video Limit", F::Choice, H::Board, false, false,
     "the legal-range clip of the output (not on the page)"},
    {S::Output8BitAs, "output-8bit-as", "", "Output 8-bit As:", F::Choice, H::PluginRecord, false,
     false, "the frame-buffer format the plug-in writes"},
    {S::SdMatrix, "sd-matrix", "", "YUV SD Matrix:", F::Choice, H::PluginRecord, false, false,
     "the SD YCbCr matrix"},
    {S::HdMatrix, "hd-matrix", "", "YUV HD Matrix:", F::Choice, H::PluginRecord, false, false,
     "the HD YCbCr matrix"},
    {S::Lut, "lut", "", "Import LUT / Clear LUT", F::LutFile, H::Board, false, true,
     "the colour LUT's file"},
    {S::LutEnable, "lut-enable", "", "Enable LUT", F::OnOff, H::Board, false, true,
     "the colour LUT in the output path"},
    {S::TestPattern, "test-pattern", "", "Test:", F::Choice, H::PluginRecord, false, false,
     "the test pattern the page uploads"},
};

// Index 0 is off and 1 is on, matching the 0 or 1 that BoardCurrentChoice answers for LutEnable.
constexpr std::array<std::string_view, 2> kOnOff{"off", "on"};

// Room for any catalogue text.
constexpr std::size_t kNameBytes = 260;

// The result views the same characters as `text`. Each byte is cast to unsigned char because
// std::isspace is undefined for negative values other than EOF.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// The sizes are compared first, so std::equal never reads past the end of `b`. Bytes are compared
// after std::tolower in the current locale.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A value quoted in a message: at most a short excerpt, control characters shown as '?'.
std::string Quoted(std::string_view text) {
  // Quoted keeps at most 60 bytes; anything longer is cut and followed by its full size.
  constexpr std::size_t kShown = 60;
  const bool cut = text.size() > kShown;
  std::size_t end = cut ? kShown : text.size();
  while (cut && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  std::string out;
  for (const char c : text.substr(0, end)) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes below 0x20 and DEL become '?', so a quoted value cannot break the message across
    // lines.
    out += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  // A 100-byte value is shown as its first 60 bytes followed by "... (100 bytes)".
  if (cut) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  // The text stops at the first NUL or at N characters, so a field with no terminator is still
  // read within its bounds.
  return std::string(field, ::strnlen(field, N));
}

template <class Record>
std::vector<std::string> CatalogueTexts(CVexoCard2& board, std::uint32_t count,
                                        bool (CVexoCard2::*info)(std::uint32_t, Record*)) {
  std::vector<std::string> texts;
  for (std::uint32_t i = 0; i < count; ++i) {
    Record record{};
    // An entry whose info call fails becomes an empty text rather than being dropped, so each
    // text's position stays the board's index for it.
    texts.push_back((board.*info)(i, &record) ? FieldText(record.text) : std::string());
  }
  return texts;
}

}  // namespace

std::span<const SettingWord> SettingWords() { return kWords; }

const SettingWord& WordOf(SettingId id) {
  for (const SettingWord& word : kWords) {
    if (word.id == id) return word;
  }
  // An id that is not in the table answers the first word, primary-format.
  return kWords[0];
}

const SettingWord* FindSettingWord(std::string_view key) {
  // "hdmi-output" is checked before the table, so it always names Sdi2Output, whatever the board's
  // second output is.
  if (key == kHdmiOutputKey) return &WordOf(SettingId::Sdi2Output);
  for (const SettingWord& word : kWords) {
    // The empty-alias check stops an empty key from matching every word that has no alias.
    if (word.key == key || (!word.alias.empty() && word.alias == key)) return &word;
  }
  return nullptr;
}

std::string KeyOnBoard(const SettingWord& word, bool hdmiSecondOutput) {
  if (word.id == SettingId::Sdi2Output && hdmiSecondOutput) return std::string(kHdmiOutputKey);
  return std::string(word.key);
}

std::string LabelOnBoard(const SettingWord& word, bool hdmiSecondOutput) {
  if (word.id == SettingId::Sdi2Output && hdmiSecondOutput) return std::string(kHdmiOutputLabel);
  return std::string(word.label);
}

std::string AllSettingKeys() {
  std::string keys;
  for (const SettingWord& word : kWords) {
    // The result reads like "primary-format (format), auto-resize, secondary-format (secondary),
    // ...".
    keys += (keys.empty() ? "" : ", ") + std::string(word.key);
    if (!word.alias.empty()) keys += " (" + std::string(word.alias) + ")";
  }
  return keys + "; hdmi-output for sdi2-output where the board's second output is HDMI";
}

std::string_view ValueFormText(const SettingWord& word) {
  switch (word.form) {
    case ValueForm::Choice:
      return word.formatShortForms
                 ? "a choice's index, its text, or a short form such as 1080p25 or 1080i59.94"
                 : "a choice's index or its text";
    case ValueForm::OnOff:
      return "on or off";
    case ValueForm::LutFile:
      return "a LUT file, or none";
  }
  // Reached only for a form outside the three enumerators.
  return "";
}

std::vector<std::string> OnOffChoices() { return {kOnOff.begin(), kOnOff.end()}; }

std::optional<std::int32_t> ResolveChoice(const SettingWord& word,
                                          std::span<const std::string> choices,
                                          std::string_view value, std::string& why,
                                          std::optional<std::int32_t> current) {
  const std::string_view wanted = Trimmed(value);
  const auto count = static_cast<std::int32_t>(choices.size());
  const auto named = [&](std::int32_t i) {
    return EqualIgnoringCase(Trimmed(choices[static_cast<std::size_t>(i)]), wanted);
  };
  // The text first, so that a choice whose text is empty, or looks like a number, is named by it.
  if (current && *current >= 0 && *current < count && named(*current)) return *current;
  for (std::int32_t i = 0; i < count; ++i) {
    if (named(i)) return i;
  }
  // An empty value is refused here only after no choice's trimmed text turned out to be empty as
  // well.
  if (wanted.empty()) {
    why = "an empty value names no choice";
    return std::nullopt;
  }
  // Only plain digits count as an index, so "-1" and "+2" fall through to the short forms or to
  // "no choice is named".
  if (std::all_of(wanted.begin(), wanted.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    std::int32_t index = -1;
    const auto [end, error] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), index);
    // The index cannot be negative because the text has no sign. Leading zeros are accepted ("007"
    // is 7). A value too large for int32 fails from_chars and is refused as an index.
    if (error == std::errc{} && end == wanted.data() + wanted.size() && index < count) return index;
    why = "no choice has the index " + Quoted(wanted);
    return std::nullopt;
  }
  // Short forms are tried only for words flagged for them. Exactly one fitting format is taken;
  // more than one is refused as ambiguous, and none falls through to the last refusal.
  if (word.formatShortForms) {
    const std::vector<std::size_t> fits = FormatsWithShortForm(choices, wanted);
    if (fits.size() == 1) return static_cast<std::int32_t>(fits.front());
    if (fits.size() > 1) {
      why = "\"" + Quoted(wanted) + "\" fits " + std::to_string(fits.size()) +
            " formats; say which (by rate or scan)";
      return std::nullopt;
    }
  }
  why = "no choice is named \"" + Quoted(wanted) + "\"";
  return std::nullopt;
}

std::string DescribeChoices(const SettingWord& word, std::span<const std::string> choices) {
  std::string text;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i != 0) text += ", ";
    // Each choice is written as its index and trimmed text, for example 0 "off", 1 "on". An empty
    // list is written as "none".
    text += std::to_string(i) + " \"" + std::string(Trimmed(choices[i])) + "\"";
    if (word.formatShortForms) {
      // The short form is added only when it is not empty.
      const std::string form = UniqueShortForm(choices, i);
      if (!form.empty()) text += " (" + form + ")";
    }
  }
  return text.empty() ? "none" : text;
}

std::string UnknownKeyRefusal(std::string_view key, std::string_view value) {
  // The refusal for an unknown key lists every key so the user can pick one.
  return ValueRefusal(
      key, value, "there is no setting \"" + Quoted(key) + "\"; the keys are " + AllSettingKeys());
}

std::string ValueRefusal(std::string_view key, std::string_view value, std::string_view why) {
  // Every refusal begins with the quoted key and value, as in key=value is refused: why.
  return Quoted(key) + "=" + Quoted(value) + " is refused: " + std::string(why);
}

std::string ChoiceRefusal(std::string_view key, std::string_view value, std::string_view why,
                          int position, const SettingWord& word,
                          std::span<const std::string> choices) {
  // The scan position lets the user tell boards apart; the listed choices are that board's own
  // catalogue.
  return ValueRefusal(key, value, why) + ". The choices of " + std::string(word.key) +
         " on the board at scan position " + std::to_string(position) + ": " +
         DescribeChoices(word, choices);
}

std::vector<std::string> BoardChoices(const SettingWord& word, CVexoCard2& board) {
  using C = CVexoCard2;
  // Every on/off word answers off and on, whatever its id.
  if (word.form == ValueForm::OnOff) return OnOffChoices();
  switch (word.id) {
    case SettingId::PrimaryFormat:
      return CatalogueTexts(board, board.GetNumVideoFormats(), &C::GetVideoFormatInfo);
    case SettingId::SecondaryFormat:
      return CatalogueTexts(board, board.GetNumSecondaryFormats(), &C::GetSecondaryFormatInfo);
    case SettingId::ConvertMode: {
      std::vector<std::string> modes =
          CatalogueTexts(board, board.GetNumConvertModes(), &C::GetConvertModeInfo);
      // A board with no convert modes gets one placeholder choice, so index 0 still resolves;
      // BoardCurrentChoice answers 0 for the same case.
      if (modes.empty()) modes.emplace_back(kNoConvertModeChoice);
      return modes;
    }
    case SettingId::RgbRange:
      return CatalogueTexts(board, board.GetNumRGBLevels(), &C::GetRGBLevelInfo);
    case SettingId::Sdi1Output:
      return CatalogueTexts(board, board.GetNumSDI1Outputs(), &C::GetSDI1OutputInfo);
    case SettingId::Sdi2Output:
      return CatalogueTexts(board, board.GetNumSDI2Outputs(), &C::GetSDI2OutputInfo);
    case SettingId::AnalogOutput:
      return CatalogueTexts(board, board.GetNumAnalogOutputs(), &C::GetAnalogOutputInfo);
    case SettingId::Reference:
      return CatalogueTexts(board, board.GetNumReferences(), &C::GetReferenceInfo);
    case SettingId::VideoLimit:
      return CatalogueTexts(board, board.GetNumVideoLimits(), &C::GetVideoLimitInfo);
    // Settings with no board catalogue (those kept in the plug-in record, and the LUT file) have
    // no choices here.
    default:
      return {};
  }
}

std::optional<std::int32_t> BoardCurrentChoice(const SettingWord& word, CVexoCard2& board) {
  // The board record is large (the stored record gives it about 25 KB), so it is allocated on the
  // heap rather than the stack.
  const auto settings = std::make_unique<BoardSettings>();
  // When the board's settings cannot be read, there is no current choice, and ResolveChoice then
  // matches by text and index alone.
  if (!board.GetSettings(settings.get())) return std::nullopt;
  const BoardSettings& s = *settings;
  // Each stored index is cast to int32; a value above INT32_MAX comes out negative, and
  // ResolveChoice ignores a negative current.
  const auto index = [](std::uint32_t value) { return static_cast<std::int32_t>(value); };
  switch (word.id) {
    case SettingId::PrimaryFormat:
      return index(s.videoFormatIndex);
    case SettingId::SecondaryFormat:
      return index(s.secondaryFormatIndex);
    case SettingId::ConvertMode:
      return board.GetNumConvertModes() == 0 ? 0 : index(s.convertModeIndex);
    case SettingId::RgbRange:
      return index(s.rgbLevelIndex);
    case SettingId::Sdi1Output:
      return index(s.sdi1OutputIndex);
    case SettingId::Sdi2Output:
      return index(s.sdi2OutputIndex);
    case SettingId::AnalogOutput:
      return index(s.analogOutputIndex);
    case SettingId::Reference:
      return index(s.referenceIndex);
    case SettingId::VideoLimit:
      return index(s.videoLimitIndex);
    case SettingId::LutEnable:
      // Any nonzero flag is reported as 1, the index of "on".
      return s.lutEnabled != 0 ? 1 : 0;
    default:
      // Settings kept in the plug-in record, and the LUT file, have no current choice on the
      // board.
      return std::nullopt;
  }
}

}  // namespace orvik::output
