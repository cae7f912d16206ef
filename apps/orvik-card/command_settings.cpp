// `settings`: what the board settings layer offers on a board, catalogue by catalogue, with each
// catalogue's default choice.
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "board_holding.h"
#include "boardsettings/vexo_card2.h"
#include "card/vexo_board_scanner.h"
#include "cli.h"
#include "settings_board.h"

namespace orvik::cli {
namespace {

// One offered entry in a form both printers share: the description text plus its numbers widened
// to double, so every record kind goes through the same Number formatting and the same "values"
// array.
struct EntryView {
  std::string text;
  std::vector<double> values;
  // Video formats only.
  std::optional<std::uint32_t> code, width, lines;
};

// One catalogue as the printers show it. entries holds one element per index below count. The
// default and current parts are optional and independent: a catalogue can have either, both or
// neither.
struct CatalogueView {
  std::string_view key;    // JSON key
  std::string_view title;  // heading of the readable listing
  std::uint32_t count = 0;
  std::vector<EntryView> entries;
  // Empty when the layer reports no default; JSON then prints "default": null and the readable
  // listing prints "default none".
  std::optional<std::uint32_t> defaultIndex;
  std::string defaultText;
  // The stored choice; shown only where a command has made choices.
  std::optional<std::uint32_t> currentIndex;
  // Copied into an owned string by AddCurrentChoices, so it outlives the BoardSettings it came
  // from.
  std::string currentText;
};

// values carries, in this order, format code, scan kind, rate numerator and rate denominator;
// code, width and lines are also set so JSON gives them as named fields ahead of "values".
EntryView ViewOf(const VideoFormatInfo& r) {
  return {std::string(TextOf(r.text)),
          {static_cast<double>(r.formatCode), static_cast<double>(r.scanKind), r.rateNumerator,
           r.rateDenominator},
          r.formatCode,
          r.activeWidth,
          r.activeLines};
}
// A text-only record gets an empty values list, which prints as "values": [] in JSON and as
// nothing after the quoted text in the readable listing.
EntryView ViewOf(const TextRecord& r) { return {std::string(TextOf(r.text)), {}, {}, {}, {}}; }
// Collect picks the matching ViewOf overload from its Record type, so each record kind needs one
// here.
EntryView ViewOf(const TextValueRecord& r) {
  return {std::string(TextOf(r.text)), {static_cast<double>(r.value)}, {}, {}, {}};
}
// The two values keep their record order in the printed values list.
EntryView ViewOf(const TextTwoValuesRecord& r) {
  return {std::string(TextOf(r.text)),
          {static_cast<double>(r.value1), static_cast<double>(r.value2)},
          {},
          {},
          {}};
}
// The three values keep their record order in the printed values list.
EntryView ViewOf(const TextThreeValuesRecord& r) {
  return {
      std::string(TextOf(r.text)),
      {static_cast<double>(r.value1), static_cast<double>(r.value2), static_cast<double>(r.value3)},
      {},
      {},
      {}};
}

// One catalogue: every offered entry and the default, each read through the layer's operations.
template <class Record>
CatalogueView Collect(CVexoCard2& card, std::string_view key, std::string_view title,
                      std::uint32_t (CVexoCard2::*countOf)(),
                      bool (CVexoCard2::*describe)(std::uint32_t, Record*),
                      bool (CVexoCard2::*defaultOf)(std::uint32_t*, Record*)) {
  // The count is read once and bounds the loop, so entries.size() equals count.
  CatalogueView view{key, title, (card.*countOf)(), {}, {}, {}, {}, {}};
  for (std::uint32_t i = 0; i < view.count; ++i) {
    // A fresh, value-initialised record for each index, so no field of the previous entry carries
    // over.
    Record record{};
    (card.*describe)(i, &record);
    view.entries.push_back(ViewOf(record));
  }
  // The default is asked for separately from the entries, and index and text are stored only when
  // the operation returns true.
  std::uint32_t index = 0;
  Record record{};
  if ((card.*defaultOf)(&index, &record)) {
    view.defaultIndex = index;
    // The default text comes from the record the default operation filled, not from
    // entries[index].
    view.defaultText = std::string(TextOf(record.text));
  }
  return view;
}

// The test patterns have names only. A card output starts at pattern 0, so that is the choice the
// preferences page shows first.
constexpr std::uint32_t kDefaultTestPattern = 0;
// Size of the name buffer passed to GetTestPatternName and read back through TextOf.
constexpr std::size_t kTestPatternNameBytes = 32;

// Test patterns cannot go through Collect: there is no default operation and the name comes back
// in a character array, so the default is the fixed kDefaultTestPattern.
CatalogueView CollectTestPatterns(CVexoCard2& card) {
  CatalogueView view;
  view.key = "testPatterns";
  view.title = "Test patterns";
  view.count = card.GetNumTestPatterns();
  for (std::uint32_t i = 0; i < view.count; ++i) {
    std::array<char, kTestPatternNameBytes> name{};
    card.GetTestPatternName(i, name);
    EntryView entry;
    entry.text = std::string(TextOf(name));
    view.entries.push_back(std::move(entry));
  }
  // A board that offers no test patterns gets no default, so nothing indexes an empty entries
  // vector.
  if (kDefaultTestPattern < view.entries.size()) {
    view.defaultIndex = kDefaultTestPattern;
    view.defaultText = view.entries[kDefaultTestPattern].text;
  }
  return view;
}

// This list sets the order in which catalogues appear in both the JSON and the readable listing.
std::vector<CatalogueView> CollectCatalogues(CVexoCard2& card) {
  using C = CVexoCard2;
  return {
      Collect<VideoFormatInfo>(card, "videoFormats", "Video formats", &C::GetNumVideoFormats,
                               &C::GetVideoFormatInfo, &C::GetDefaultVideoFormat),
      Collect<TextValueRecord>(card, "converterFormats", "Converter formats",
                               &C::GetNumConverterFormats, &C::GetConverterFormatInfo,
                               &C::GetDefaultConverterFormat),
      Collect<TextValueRecord>(card, "secondaryFormats", "Secondary formats",
                               &C::GetNumSecondaryFormats, &C::GetSecondaryFormatInfo,
                               &C::GetDefaultSecondaryFormat),
      Collect<TextThreeValuesRecord>(card, "convertModes", "Convert modes", &C::GetNumConvertModes,
                                     &C::GetConvertModeInfo, &C::GetDefaultConvertMode),
      Collect<TextValueRecord>(card, "sdi1Outputs", "SDI1 outputs", &C::GetNumSDI1Outputs,
                               &C::GetSDI1OutputInfo, &C::GetDefaultSDI1Output),
      Collect<TextValueRecord>(card, "sdi2Outputs", "SDI2/HDMI outputs", &C::GetNumSDI2Outputs,
                               &C::GetSDI2OutputInfo, &C::GetDefaultSDI2Output),
      Collect<TextThreeValuesRecord>(card, "analogOutputs", "Analog outputs",
                                     &C::GetNumAnalogOutputs, &C::GetAnalogOutputInfo,
                                     &C::GetDefaultAnalogOutput),
      Collect<TextRecord>(card, "videoSyncOutputs", "Video sync outputs",
                          &C::GetNumVideoSyncOutputs, &C::GetVideoSyncOutputInfo,
                          &C::GetDefaultVideoSyncOutput),
      Collect<TextTwoValuesRecord>(card, "videoInputs", "Video inputs", &C::GetNumVideoInputs,
                                   &C::GetVideoInputInfo, &C::GetDefaultVideoInput),
      Collect<TextValueRecord>(card, "videoLimits", "Video limits", &C::GetNumVideoLimits,
                               &C::GetVideoLimitInfo, &C::GetDefaultVideoLimit),
      Collect<TextValueRecord>(card, "rgbLevels", "RGB levels", &C::GetNumRGBLevels,
                               &C::GetRGBLevelInfo, &C::GetDefaultRGBLevel),
      Collect<TextValueRecord>(card, "references", "References", &C::GetNumReferences,
                               &C::GetReferenceInfo, &C::GetDefaultReference),
      CollectTestPatterns(card),
  };
}

// text is a view into the BoardSettings it was taken from and is only valid while that object
// lives.
struct CurrentChoice {
  std::string_view key;
  std::uint32_t index;
  std::string_view text;
};

// The stored index and description text of every catalogue (fields copied out of the packed
// record).
std::vector<CurrentChoice> CurrentChoicesOf(const BoardSettings& s) {
  // Test patterns have no entry here, so the testPatterns catalogue never gets a current choice.
  return {
      {"videoFormats", s.videoFormatIndex, TextOf(s.videoFormat.text)},
      {"converterFormats", s.converterFormatIndex, TextOf(s.converterFormat.text)},
      {"secondaryFormats", s.secondaryFormatIndex, TextOf(s.secondaryFormat.text)},
      {"convertModes", s.convertModeIndex, TextOf(s.convertMode.text)},
      {"sdi1Outputs", s.sdi1OutputIndex, TextOf(s.sdi1Output.text)},
      {"sdi2Outputs", s.sdi2OutputIndex, TextOf(s.sdi2Output.text)},
      {"analogOutputs", s.analogOutputIndex, TextOf(s.analogOutput.text)},
      {"videoSyncOutputs", s.videoSyncOutputIndex, TextOf(s.videoSyncOutput.text)},
      {"videoInputs", s.videoInputIndex, TextOf(s.videoInput.text)},
      {"videoLimits", s.videoLimitIndex, TextOf(s.videoLimit.text)},
      {"rgbLevels", s.rgbLevelIndex, TextOf(s.rgbLevel.text)},
      {"references", s.referenceIndex, TextOf(s.reference.text)},
  };
}

// Matches by key. A choice whose key names no catalogue is dropped, and a catalogue without a
// choice keeps currentIndex empty.
void AddCurrentChoices(std::vector<CatalogueView>& catalogues, const BoardSettings& settings) {
  for (const CurrentChoice& choice : CurrentChoicesOf(settings)) {
    for (CatalogueView& view : catalogues) {
      if (view.key != choice.key) continue;
      view.currentIndex = choice.index;
      view.currentText = std::string(choice.text);
    }
  }
}

// A JSON string through nlohmann-json, for the layout below that keeps one catalogue entry a line.
std::string JsonText(std::string_view text) { return JsonDump(nlohmann::json(text)); }

// Whole numbers print as integers, rates such as 30000/1001 keep their fraction-free parts.
std::string Number(double value) {
  // Example: 25.0 prints as "25", while 29.97 takes the precision-17 branch and prints all 17
  // significant digits.
  std::ostringstream out;
  // The 1e15 bound keeps the cast to long long exact. NaN fails the equality and infinity fails
  // the bound, so both go to the stream branch.
  if (std::floor(value) == value && std::fabs(value) < 1e15) {
    out << static_cast<long long>(value);
  } else {
    out.precision(17);
    out << value;
  }
  return out.str();
}

// The JSON is written by hand so each entry sits on its own line. Strings still go through
// JsonText, so quotes and control characters in descriptions are escaped.
void PrintJson(const BoardIdentity& identity, const BoardHolding& holding,
               const std::vector<CatalogueView>& catalogues, std::optional<bool> lutEnabled) {
  std::ostringstream out;
  out << "{\n  \"board\": {\"description\": " << JsonText(TextOf(identity.description))
      << ", \"id\": " << JsonText(HexWord(identity.boardID)) << ", \"type\": " << identity.boardType
      << ", \"number\": " << identity.boardNumber << "}";
  out << ",\n  \"holds\": " << JsonDump(HoldingJson(holding));
  for (const CatalogueView& c : catalogues) {
    // Every catalogue key is prefixed with ",\n", which works because the board object has already
    // opened the document.
    out << ",\n  " << JsonText(c.key) << ": {\"count\": " << c.count << ", \"entries\": [";
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const EntryView& e = c.entries[i];
      out << (i == 0 ? "\n" : ",\n") << "    {\"text\": " << JsonText(e.text);
      if (e.code) out << ", \"code\": " << *e.code;
      if (e.width) out << ", \"width\": " << *e.width;
      if (e.lines) out << ", \"lines\": " << *e.lines;
      out << ", \"values\": [";
      for (std::size_t v = 0; v < e.values.size(); ++v) {
        out << (v == 0 ? "" : ", ") << Number(e.values[v]);
      }
      out << "]}";
    }
    // An empty catalogue closes its array on the same line, giving "entries": [].
    out << (c.entries.empty() ? "]" : "\n  ]") << ", \"default\": ";
    if (c.defaultIndex) {
      out << "{\"index\": " << *c.defaultIndex << ", \"text\": " << JsonText(c.defaultText) << "}";
    } else {
      out << "null";
    }
    // Unlike default, which prints null when absent, "current" is left out entirely when no choice
    // was stored.
    if (c.currentIndex) {
      out << ", \"current\": {\"index\": " << *c.currentIndex
          << ", \"text\": " << JsonText(c.currentText) << "}";
    }
    out << "}";
  }
  // The "lut" object appears only when the stored settings were read.
  if (lutEnabled) out << ",\n  \"lut\": {\"enabled\": " << (*lutEnabled ? "true" : "false") << "}";
  out << "\n}\n";
  std::cout << out.str();
}

// Plain-text form of the same data as PrintJson, one heading line per catalogue followed by its
// indexed entries.
void PrintReadable(const BoardIdentity& identity, const BoardHolding& holding,
                   const std::vector<CatalogueView>& catalogues, std::optional<bool> lutEnabled) {
  std::ostringstream out;
  out << TextOf(identity.description) << " (ID " << HexWord(identity.boardID) << ", type "
      << identity.boardType << ", number " << identity.boardNumber << ")\n";
  out << "The board holds now:\n" << HoldingText(holding, "  ");
  for (const CatalogueView& c : catalogues) {
    out << "\n" << c.title << ": " << c.count << ", default ";
    if (c.defaultIndex) {
      out << *c.defaultIndex << " \"" << c.defaultText << "\"\n";
    } else {
      out << "none\n";
    }
    // Printed only when current choices were added.
    if (c.currentIndex) out << "  current " << *c.currentIndex << " \"" << c.currentText << "\"\n";
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const EntryView& e = c.entries[i];
      // Indices below 10 get one extra space so one- and two-digit indices line up, e.g. "   3"
      // beside "  12".
      out << "  " << (i < 10 ? " " : "") << i << "  \"" << e.text << "\"";
      for (double v : e.values) out << ' ' << Number(v);
      out << '\n';
    }
  }
  if (lutEnabled) out << "\nLUT: " << (*lutEnabled ? "on" : "off") << '\n';
  std::cout << out.str();
}

}  // namespace

// withCurrent controls whether the stored settings are read. When GetSettings fails, the listing
// silently shows no current choices and no LUT line.
void PrintBoardSettings(CVexoCard2& card, bool json, bool withCurrent) {
  BoardIdentity identity{};
  card.GetBoardIdentity(&identity);
  std::vector<CatalogueView> catalogues = CollectCatalogues(card);
  std::optional<bool> lutEnabled;
  if (withCurrent) {
    // The settings record is allocated and value-initialised before GetSettings fills it.
    const auto settings = std::make_unique<BoardSettings>();
    if (card.GetSettings(settings.get())) {
      AddCurrentChoices(catalogues, *settings);
      // Any nonzero stored value counts as enabled.
      lutEnabled = settings->lutEnabled != 0;
    }
  }
  // What the registers hold, read after any change, so that this listing and `status` agree.
  const BoardHolding holding = ReadBoardHolding(card, identity.boardID);
  if (json) {
    PrintJson(identity, holding, catalogues, lutEnabled);
  } else {
    PrintReadable(identity, holding, catalogues, lutEnabled);
  }
}

// --json is taken before UnknownFlag is asked, so it is not reported as unknown.
int RunSettingsCommand(CommandLine& line) {
  const bool json = line.TakeFlag("--json");
  if (const auto flag = line.UnknownFlag()) {
    PrintError("settings: unknown option " + std::string(*flag));
    return kExitUsage;
  }
  if (!line.Positional().empty()) {
    PrintError("settings takes no arguments");
    return kExitUsage;
  }
  const std::unique_ptr<CVexoCard2> card =
      OpenSettingsBoard(line.BoardPosition(), "settings", BoardDefaults::Keep);
  if (!card) return kExitFailure;
  // withCurrent is false here, so this command never prints current choices or the LUT state.
  PrintBoardSettings(*card, json, false);
  return kExitOk;
}

}  // namespace orvik::cli
