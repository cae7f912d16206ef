// `set KEY VALUE [KEY VALUE...]`: changes settings of a board directly through the board settings
// layer, starting from the settings the board runs with now, so that only what is named changes.
// Keys and values are those of `orvik-host prefs set` (output/setting_vocabulary.h): the same
// choices, the same checks, the same refusals and exit codes. The change is in no stored record.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board_drivers.h"
#include "boardsettings/lut_file.h"
#include "boardsettings/lut_file_formats.h"
#include "boardsettings/vexo_card2.h"
#include "cli.h"
#include "setting_vocabulary.h"
#include "settings_board.h"

namespace orvik::cli {

// The settings listing of `settings`, with the stored choice of every catalogue when asked.
void PrintBoardSettings(CVexoCard2& card, bool json, bool withCurrent);

namespace {

using output::SettingHome;
using output::SettingId;
using output::SettingWord;
using output::ValueForm;

struct Change {
  const SettingWord* word;
  std::string_view key;    // as typed
  std::string_view value;  // as typed
};

// Key/value pairs, each setting once, in the vocabulary's order: the order in which the page and
// the board settings layer make them, so that a later choice is made on top of the ones it depends
// on (the format before the outputs). Empty, with the reason printed, for a usage mistake.
std::optional<std::vector<Change>> ParseChanges(const std::vector<std::string_view>& args) {
  std::vector<Change> changes;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const SettingWord* word = output::FindSettingWord(args[i], args[i + 1]);
    if (word == nullptr) {
      PrintError("set: " + output::UnknownKeyRefusal(args[i], args[i + 1]) +
                 ". Nothing was changed.");
      return std::nullopt;
    }
    if (word->home == SettingHome::PluginRecord) {
      PrintError("set: " +
                 output::ValueRefusal(args[i], args[i + 1],
                                      std::string(word->key) +
                                          " is kept only in the plug-in's stored record, not on "
                                          "the board: change it with `orvik-host prefs set " +
                                          std::string(word->key) + "=VALUE`") +
                 ". Nothing was changed.");
      return std::nullopt;
    }
    for (const Change& earlier : changes) {
      if (earlier.word == word) {
        PrintError("set: " + std::string(word->key) + " is given twice; give each setting once");
        return std::nullopt;
      }
    }
    changes.push_back({word, args[i], args[i + 1]});
  }
  const auto order = [](const Change& c) { return c.word - output::SettingWords().data(); };
  std::stable_sort(changes.begin(), changes.end(),
                   [&](const Change& a, const Change& b) { return order(a) < order(b); });
  return changes;
}

// The LUT a `lut` value names: none (the identity), or the file read and packed as the card output
// does it. Empty, with the reason in `why`, for a file that cannot be read as a LUT.
std::optional<std::optional<LutImage>> LutOfValue(std::string_view value, std::string& why) {
  if (value == output::kNoLutValue || value == "None") return std::optional<LutImage>{};
  std::error_code error;
  const std::filesystem::path path =
      std::filesystem::absolute(std::string(value), error).lexically_normal();
  if (!std::filesystem::is_regular_file(path, error)) {
    why = "there is no file " + std::string(value) +
          " (give a LUT file, or \"none\" to clear the LUT)";
    return std::nullopt;
  }
  LutChannel first{};
  LutChannel second{};
  LutChannel third{};
  if (LoadLutFileOfAnyFormat(path.wstring(), first, second, third).result != kLutFileOk) {
    const std::string refusal = LutFileRefusal(path.string());
    why = "cannot be read as a LUT file" + (refusal.empty() ? "" : ": " + refusal);
    return std::nullopt;
  }
  LutImage image{};
  PackLUT(&first, &second, &third, image);
  return std::optional<LutImage>{image};
}

const std::uint8_t* ImageBytes(const LutImage& image) {
  return reinterpret_cast<const std::uint8_t*>(image.data());
}

// The board settings layer's operation for a choice, as the card output calls it for the page.
bool ApplyChoice(CVexoCard2& card, SettingId id, std::uint32_t index) {
  switch (id) {
    case SettingId::PrimaryFormat:
      return card.SelectVideoFormat(index, true);
    case SettingId::SecondaryFormat:
      return card.SetSecondaryFormat(index, true);
    case SettingId::ConvertMode:
      return card.SetConvertMode(index);
    case SettingId::RgbRange:
      return card.SetRGBLevel(index);
    case SettingId::Sdi1Output:
      return card.SetSDI1Output(index);
    case SettingId::Sdi2Output:
      return card.SetSDI2Output(index);
    case SettingId::AnalogOutput:
      return card.SetAnalogOutput(index);
    case SettingId::Reference:
      return card.SetReference(index);
    case SettingId::VideoLimit:
      return card.SetVideoLimit(index);
    case SettingId::LutEnable: {
      // The LUT keeps the image it has; only its switch changes.
      auto settings = std::make_unique<BoardSettings>();
      return card.GetSettings(settings.get()) && card.SetLUT(index == 1, settings->lutImage);
    }
    default:
      return false;
  }
}

// What a refusal adds about the board: whether the changes before the refused one were made.
enum class EarlierChanges { None, Checked, Made };

// A choice as the board offers it now; empty, with the refusal printed, when it is not offered.
std::optional<std::int32_t> ChosenIndex(CVexoCard2& card, const Change& change,
                                        std::uint32_t position, EarlierChanges earlier) {
  const std::vector<std::string> choices = output::BoardChoices(*change.word, card);
  std::string why;
  const std::optional<std::int32_t> index = output::ResolveChoice(
      *change.word, choices, change.value, why, output::BoardCurrentChoice(*change.word, card));
  if (!index) {
    const std::string after =
        earlier == EarlierChanges::None ? "" : " (after the changes before it)";
    PrintError("set: " +
               output::ChoiceRefusal(change.key, change.value, why + after,
                                     static_cast<int>(position), *change.word, choices) +
               (earlier == EarlierChanges::Made ? ". The changes before it were made."
                                                : ". Nothing was changed."));
  }
  return index;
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
    PrintError("set needs KEY VALUE pairs (for example: set primary-format 1080p25 sdi1-output 1)");
    return kExitUsage;
  }
  const std::optional<std::vector<Change>> parsed = ParseChanges(args);
  if (!parsed) return output::kSettingUsageMistake;

  if (!MayChangeBoard(line.BoardPosition(), "set")) return kExitFailure;
  const std::uint32_t position = line.BoardPosition();
  const std::unique_ptr<CVexoCard2> card =
      OpenSettingsBoard(position, "set", BoardDefaults::Current);
  if (!card) return kExitFailure;

  // Everything that can be checked is checked before the board changes. A list that an earlier
  // change of the same command may alter (a new format offers other outputs) is checked again at
  // its turn.
  std::vector<Change> changes;
  std::vector<std::optional<LutImage>> luts(parsed->size());
  bool listsMayChange = false;
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    const Change& change = (*parsed)[i];
    const SettingWord& word = *change.word;
    std::string why;
    if (word.needsLut && !card->HasLUT()) {
      const bool noLutWanted =
          change.value == output::kNoLutValue || change.value == "None" || change.value == "off";
      if (noLutWanted) continue;  // a board without a LUT has none, and it is off
      PrintError("set: " +
                 output::ValueRefusal(
                     change.key, change.value,
                     "the board at scan position " + std::to_string(position) + " has no LUT") +
                 ". Nothing was changed.");
      return output::kSettingUsageMistake;
    }
    if (word.form == ValueForm::LutFile) {
      const auto lut = LutOfValue(change.value, why);
      if (!lut) {
        PrintError("set: " + output::ValueRefusal(change.key, change.value, why) +
                   ". Nothing was changed.");
        return output::kSettingUsageMistake;
      }
      luts[changes.size()] = *lut;
    } else if (!listsMayChange && !ChosenIndex(*card, change, position, EarlierChanges::None)) {
      return output::kSettingUsageMistake;
    }
    listsMayChange = listsMayChange || word.id == SettingId::PrimaryFormat ||
                     word.id == SettingId::SecondaryFormat || word.id == SettingId::Sdi1Output;
    changes.push_back(change);
  }

  bool changed = false;  // whether anything reached the board yet
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& change = changes[i];
    bool applied = true;
    if (change.word->form == ValueForm::LutFile) {
      auto settings = std::make_unique<BoardSettings>();
      card->GetSettings(settings.get());
      applied = card->SetLUT(settings->lutEnabled != 0, luts[i] ? ImageBytes(*luts[i]) : nullptr);
    } else {
      const EarlierChanges earlier = changed  ? EarlierChanges::Made
                                     : i == 0 ? EarlierChanges::None
                                              : EarlierChanges::Checked;
      const std::optional<std::int32_t> index = ChosenIndex(*card, change, position, earlier);
      if (!index) return output::kSettingUsageMistake;
      if (*index == output::BoardCurrentChoice(*change.word, *card)) continue;  // already so
      applied = ApplyChoice(*card, change.word->id, static_cast<std::uint32_t>(*index));
    }
    if (!applied) {
      PrintError("set " + std::string(change.key) + " " + std::string(change.value) + ": " +
                 std::string(card->GetLastError()) +
                 (changed ? "; the changes before it were made" : ""));
      return kExitFailure;
    }
    changed = true;
  }
  // The current choices by the catalogue's own texts, whichever changes, in whichever earlier runs,
  // led to them.
  DescribeChoicesByCatalogue(*card);
  PrintBoardSettings(*card, json, true);
  (json ? std::cerr : std::cout) << kDirectChangeLasts << '\n';
  return kExitOk;
}

}  // namespace orvik::cli
