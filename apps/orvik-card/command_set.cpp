// `set NAME INDEX`: opens a board as the output engine does, brings its default settings onto the
// card, makes one change through the board settings layer and shows the choices that result.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace

int RunSetCommand(CommandLine& line) {
  const bool json = line.TakeFlag("--json");
  if (const auto flag = line.UnknownFlag()) {
    PrintError("set: unknown option " + std::string(*flag));
    return kExitUsage;
  }
  const auto& args = line.Positional();
  if (args.size() != 2) {
    PrintError("set needs a NAME and an INDEX");
    return kExitUsage;
  }
  const Setting* setting = FindSetting(args[0]);
  if (setting == nullptr) {
    PrintError("set: unknown setting '" + std::string(args[0]) + "'");
    return kExitUsage;
  }
  // `lut` takes on or off; every other setting a catalogue index.
  std::optional<std::uint32_t> index;
  if (setting->name == kLutSetting) {
    if (args[1] == "on") index = 1;
    if (args[1] == "off") index = 0;
  } else {
    index = ParseNumber(args[1]);
  }
  if (!index) {
    PrintError("set: bad value '" + std::string(args[1]) + "' for " + std::string(setting->name));
    return kExitUsage;
  }

  // The card output applies its stored record before anything else; a fresh one is the default.
  const std::unique_ptr<CVexoCard2> card =
      OpenSettingsBoard(line.BoardPosition(), "set", BoardDefaults::Apply);
  if (!card) return kExitFailure;
  if (!setting->apply(*card, *index)) {
    PrintError("set " + std::string(setting->name) + ": " + std::string(card->GetLastError()));
    return kExitFailure;
  }
  PrintBoardSettings(*card, json, true);
  return kExitOk;
}

}  // namespace orvik::cli
