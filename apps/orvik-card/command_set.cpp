// `set NAME INDEX [NAME INDEX...]`: opens a board as the output engine does, brings its default
// settings onto the card, makes the changes through the board settings layer in the order it
// applies them, and shows the choices that result once.
#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boardsettings/vexo_card2.h"
#include "card/vexo_board_scanner.h"
#include "board_drivers.h"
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

// The LUT keeps the image it has; only its switch changes.
bool SwitchLUT(CVexoCard2& card, bool on) {
  auto settings = std::make_unique<BoardSettings>();
  if (!card.GetSettings(settings.get())) return false;
  return card.SetLUT(on, settings->lutImage);
}

// Each change as the preferences page makes it: the primary format re-derives every other choice.
constexpr Setting kSettings[] = {
    {"format", [](CVexoCard2& c, std::uint32_t i) { return c.SelectVideoFormat(i, true); }},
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
  std::uint32_t index;
  std::string_view text;  // as given, for the messages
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
    if (!index) {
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
    choices.push_back({setting, *index, args[i + 1]});
  }
  std::sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) {
    return a.setting < b.setting;  // kSettings is one array, in applying order
  });
  return choices;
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
    PrintError("set needs NAME INDEX pairs (for example: set format 9 sdi1 1)");
    return kExitUsage;
  }
  const std::optional<std::vector<Choice>> choices = ParseChoices(args);
  if (!choices) return kExitUsage;

  if (!MayChangeBoard(line.BoardPosition(), "set")) return kExitFailure;
  // The card output applies its stored record before anything else; a fresh one is the default.
  const std::unique_ptr<CVexoCard2> card =
      OpenSettingsBoard(line.BoardPosition(), "set", BoardDefaults::Apply);
  if (!card) return kExitFailure;
  for (const Choice& choice : *choices) {
    if (!choice.setting->apply(*card, choice.index)) {
      PrintError("set " + std::string(choice.setting->name) + " " + std::string(choice.text) +
                 ": " + std::string(card->GetLastError()));
      return kExitFailure;
    }
  }
  PrintBoardSettings(*card, json, true);
  return kExitOk;
}

}  // namespace orvik::cli
