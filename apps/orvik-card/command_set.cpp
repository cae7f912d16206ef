// `set NAME INDEX [NAME INDEX...]`: opens a board as the output engine does, brings its default
// settings onto the card, makes the changes through the board settings layer in the order it
// applies them, and shows the choices that result once.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board_drivers.h"
#include "boardsettings/format_short_forms.h"
#include "boardsettings/vexo_card2.h"
#include "card/vexo_board_scanner.h"
#include "cli.h"
#include "settings_board.h"

namespace orvik::cli {

// The settings listing of `settings`, with the stored choice of every catalogue when asked.
void PrintBoardSettings(CVexoCard2& card, bool json, bool withCurrent);

namespace {

struct Setting {
  std::string_view name;
  bool (*apply)(CVexoCard2& card, std::uint32_t index);
};

constexpr std::string_view kLutSetting = "lut";
constexpr std::string_view kFormatSetting = "format";

// The LUT keeps the image it has; only its switch changes.
bool SwitchLUT(CVexoCard2& card, bool on) {
  auto settings = std::make_unique<BoardSettings>();
  if (!card.GetSettings(settings.get())) return false;
  return card.SetLUT(on, settings->lutImage);
}

// Each change as the preferences page makes it: the primary format re-derives every other choice.
constexpr Setting kSettings[] = {
    {kFormatSetting, [](CVexoCard2& c, std::uint32_t i) { return c.SelectVideoFormat(i, true); }},
    {"secondary", [](CVexoCard2& c, std::uint32_t i) { return c.SetSecondaryFormat(i, true); }},
    {"convert", [](CVexoCard2& c, std::uint32_t i) { return c.SetConvertMode(i); }},
    {"sdi1", [](CVexoCard2& c, std::uint32_t i) { return c.SetSDI1Output(i); }},
    {"sdi2", [](CVexoCard2& c, std::uint32_t i) { return c.SetSDI2Output(i); }},
    {"analog", [](CVexoCard2& c, std::uint32_t i) { return c.SetAnalogOutput(i); }},
    {"reference", [](CVexoCard2& c, std::uint32_t i) { return c.SetReference(i); }},
    {"limit", [](CVexoCard2& c, std::uint32_t i) { return c.SetVideoLimit(i); }},
    {"rgb", [](CVexoCard2& c, std::uint32_t i) { return c.SetRGBLevel(i); }},
    {kLutSetting, [](CVexoCard2& c, std::uint32_t on) { return SwitchLUT(c, on != 0); }},
};

const Setting* FindSetting(std::string_view name) {
  for (const Setting& setting : kSettings) {
    if (setting.name == name) return &setting;
  }
  return nullptr;
}

struct Choice {
  const Setting* setting;
  std::optional<std::uint32_t> index;  // a format given by name is found in the board's list
  std::string_view text;               // as given, for the messages
};

// NAME INDEX pairs, each name once, put in the order of kSettings: the order in which the board
// settings layer applies a whole record, so that a later choice is made on top of the ones it
// depends on (the format before the outputs). Empty (reason printed) for a bad pair.
std::optional<std::vector<Choice>> ParseChoices(const std::vector<std::string_view>& args) {
  std::vector<Choice> choices;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const Setting* setting = FindSetting(args[i]);
    if (setting == nullptr) {
      PrintError("set: unknown setting '" + std::string(args[i]) + "'");
      return std::nullopt;
    }
    // `lut` takes on or off; every other setting a catalogue index.
    std::optional<std::uint32_t> index;
    if (setting->name == kLutSetting) {
      if (args[i + 1] == "on") index = 1;
      if (args[i + 1] == "off") index = 0;
    } else {
      index = ParseNumber(args[i + 1]);
    }
    if (!index && setting->name != kFormatSetting) {
      PrintError("set: bad value '" + std::string(args[i + 1]) + "' for " +
                 std::string(setting->name));
      return std::nullopt;
    }
    for (const Choice& earlier : choices) {
      if (earlier.setting == setting) {
        PrintError("set: " + std::string(setting->name) + " is given twice");
        return std::nullopt;
      }
    }
    choices.push_back({setting, index, args[i + 1]});
  }
  std::sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) {
    return a.setting < b.setting;  // kSettings is one array, in applying order
  });
  return choices;
}

// The texts of the board's format catalogue, in index order.
std::vector<std::string> FormatTexts(CVexoCard2& card) {
  std::vector<std::string> texts;
  const std::uint32_t count = card.GetNumVideoFormats();
  for (std::uint32_t i = 0; i < count; ++i) {
    VideoFormatInfo info{};
    card.GetVideoFormatInfo(i, &info);
    texts.emplace_back(info.text, strnlen(info.text, sizeof info.text));
  }
  return texts;
}

std::string ListedFormats(const std::vector<std::string>& texts) {
  std::string listed;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string form = UniqueShortForm(texts, i);
    listed += "\n  " + std::to_string(i) + " \"" + texts[i] + "\"" +
              (form.empty() ? "" : " (" + form + ")");
  }
  return listed;
}

// The catalogue index of a format given by its exact text or a short form such as 1080p25.
// Empty (reason printed, with the board's list) when it names no format or several.
std::optional<std::uint32_t> FormatIndexByName(CVexoCard2& card, std::string_view name) {
  const std::vector<std::string> texts = FormatTexts(card);
  const std::string folded = FoldedFormatName(name);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (FoldedFormatName(texts[i]) == folded) return static_cast<std::uint32_t>(i);
  }
  const std::vector<std::size_t> fits = FormatsWithShortForm(texts, name);
  if (fits.size() == 1) return static_cast<std::uint32_t>(fits.front());
  PrintError("set format: '" + std::string(name) + "' " +
             (fits.empty() ? std::string("names no format of this board")
                           : "fits " + std::to_string(fits.size()) +
                                 " formats of this board; say which (by rate or scan)") +
             "; its formats (by catalogue index, text or short form):" + ListedFormats(texts));
  return std::nullopt;
}

}  // namespace

int RunSetCommand(CommandLine& line) {
  const bool json = line.TakeFlag("--json");
  if (const auto flag = line.UnknownFlag()) {
    PrintError("set: unknown option " + std::string(*flag));
    return kExitUsage;
  }
  const auto& args = line.Positional();
  if (args.empty() || args.size() % 2 != 0) {
    PrintError("set needs NAME VALUE pairs (for example: set format 1080p25 sdi1 1)");
    return kExitUsage;
  }
  const std::optional<std::vector<Choice>> choices = ParseChoices(args);
  if (!choices) return kExitUsage;

  if (!MayChangeBoard(line.BoardPosition(), "set")) return kExitFailure;
  // The card output applies its stored record before anything else; a fresh one is the default.
  const std::unique_ptr<CVexoCard2> card =
      OpenSettingsBoard(line.BoardPosition(), "set", BoardDefaults::Keep);
  if (!card) return kExitFailure;
  // A format by name is looked up in the board's list before anything on the board changes.
  std::vector<std::uint32_t> indexes;
  for (const Choice& choice : *choices) {
    const std::optional<std::uint32_t> index =
        choice.index ? choice.index : FormatIndexByName(*card, choice.text);
    if (!index) return kExitUsage;
    indexes.push_back(*index);
  }
  if (!ApplyDefaultSettings(*card, "set")) return kExitFailure;
  for (std::size_t i = 0; i < choices->size(); ++i) {
    const Choice& choice = (*choices)[i];
    if (!choice.setting->apply(*card, indexes[i])) {
      PrintError("set " + std::string(choice.setting->name) + " " + std::string(choice.text) +
                 ": " + std::string(card->GetLastError()));
      return kExitFailure;
    }
  }
  PrintBoardSettings(*card, json, true);
  return kExitOk;
}

}  // namespace orvik::cli
