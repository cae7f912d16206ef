/*
 * Builds, at compile time, the converter and secondary format lists each board offers at each
 * primary format code, and the convert-mode lists that fit the picture between the primary and a
 * second format. Two tables keyed by primary code hold one list per board column, and ColumnOf
 * picks the row and then the column by catalogue board ID. ConvertModeListFor reads the chosen
 * converter and secondary indices back through those same lists, so a change to a table also
 * changes which convert modes are offered. The card methods at the end read the shared settings
 * (primary format code, chosen indices, converter flags), answer through DescribeEntry, and
 * SetConvertMode writes the chosen mode to the card before storing it in settings.
 */
#include "boardsettings/converter_catalogues.h"

#include <algorithm>
#include <array>

#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"
#include "boardsettings/video_format_catalogue.h"
#include "cardmodel/capabilities.h"
#include "cardmodel/video_codes.h"

namespace {

using Entries = std::span<const TextValueEntry>;

// Entries named after a format of the video-format catalogue, with the format's code as value: the
// format itself, or a converter on the input (" (I)") or output (" (O)") side of it.
template <std::uint32_t Code, char Side>
struct ConverterSideText {
  // Must be computable at compile time, because the size of kChars is taken from it.
  static constexpr std::string_view kFormat = VideoFormatTextOfCode(Code);
  // The array holds the format text plus exactly four suffix characters and no terminating zero,
  // so kText below is sized from the array, not read as a C string. Example: a 10-character format
  // text gives a 14-character array ending in " (O)" for the output side.
  static constexpr std::array<char, kFormat.size() + 4> kChars = [] {
    std::array<char, kFormat.size() + 4> chars{};
    std::copy(kFormat.begin(), kFormat.end(), chars.begin());
    const std::array<char, 4> suffix{' ', '(', Side, ')'};
    std::copy(suffix.begin(), suffix.end(), chars.begin() + kFormat.size());
    return chars;
  }();
  // Points into the static kChars, so entries can keep this view for the whole run of the program.
  static constexpr std::string_view kText{kChars.data(), kChars.size()};
};
template <std::uint32_t Code>
constexpr TextValueEntry Format{VideoFormatTextOfCode(Code), Code};
// The side is carried only by the " (I)" or " (O)" suffix of the text; ConvertModeListFor later
// tells input from output by that suffix, while the value stays the plain format code.
template <std::uint32_t Code>
constexpr TextValueEntry ConvertedIn{ConverterSideText<Code, 'I'>::kText, Code};
template <std::uint32_t Code>
constexpr TextValueEntry ConvertedOut{ConverterSideText<Code, 'O'>::kText, Code};

// A one-entry list: a board offering nothing at a primary code still counts 1 and shows one line,
// unlike an empty column, which counts 0.
constexpr TextValueEntry kNotAvailable[] = {kSecondFormatNotAvailable};

// ---- converter format entries, by primary format ----
constexpr TextValueEntry kConverter1Keyer[] = {
    {"None", 33}, ConvertedIn<17>, ConvertedIn<33>, ConvertedOut<17>, ConvertedOut<33>};
constexpr TextValueEntry kConverter1Board10174700[] = {
    {"None", 33}, ConvertedIn<33>, ConvertedOut<33>};
constexpr TextValueEntry kConverter1Converter[] = {{"None", 33}, ConvertedOut<33>};

constexpr TextValueEntry kConverter2Keyer[] = {
    {"None", 32}, ConvertedIn<4>, ConvertedIn<32>, ConvertedOut<4>, ConvertedOut<32>};
constexpr TextValueEntry kConverter2Board10174700[] = {
    {"None", 32}, ConvertedIn<32>, ConvertedOut<32>};
constexpr TextValueEntry kConverter2Converter[] = {{"None", 32}, ConvertedOut<32>};

constexpr TextValueEntry kConverter3Keyer[] = {{"None", 32}, ConvertedIn<5>, ConvertedOut<5>};

constexpr TextValueEntry kConverter4Keyer[] = {
    {"None", 32}, ConvertedIn<2>, ConvertedIn<32>, ConvertedOut<2>, ConvertedOut<32>};

constexpr TextValueEntry kConverter5Keyer[] = {{"None", 32}, ConvertedIn<3>, ConvertedOut<3>};

constexpr TextValueEntry kConverter6Keyer[] = {{"None", 33}, ConvertedOut<32>};

constexpr TextValueEntry kConverter17Keyer[] = {
    {"None", 33}, ConvertedIn<1>, ConvertedIn<33>, ConvertedOut<1>, ConvertedOut<33>};

// Used by the row for primary code 33 in the table below; the 525 lists further down serve code
// 32.
constexpr TextValueEntry kConverter625Keyer[] = {{"None", 1},     ConvertedIn<1>,  ConvertedIn<17>,
                                                 ConvertedIn<33>, ConvertedOut<1>, ConvertedOut<17>,
                                                 ConvertedOut<33>};
constexpr TextValueEntry kConverter625Converter[] = {{"None", 1}, ConvertedIn<1>, ConvertedIn<17>};
constexpr TextValueEntry kConverter625Board10280300[] = {{"None", 1}, ConvertedIn<1>};

constexpr TextValueEntry kConverter525Keyer[] = {{"None", 2},     ConvertedIn<2>,  ConvertedIn<6>,
                                                 ConvertedIn<4>,  ConvertedIn<32>, ConvertedOut<2>,
                                                 ConvertedOut<4>, ConvertedOut<32>};
constexpr TextValueEntry kConverter525Converter[] = {{"None", 2}, ConvertedIn<2>, ConvertedIn<4>};
constexpr TextValueEntry kConverter525Board10280300[] = {
    {"None", 2}, ConvertedIn<2>, ConvertedIn<6>, ConvertedIn<4>};

// ---- secondary format entries, by primary format ----
constexpr TextValueEntry kSecondary1Keyer[] = {{"None", 33}, Format<33>, Format<17>};
constexpr TextValueEntry kSecondary1Others[] = {{"None", 33}, Format<33>};
constexpr TextValueEntry kSecondary2Keyer[] = {{"None", 32}, Format<32>, Format<4>};
constexpr TextValueEntry kSecondary2Others[] = {{"None", 32}, Format<32>};
constexpr TextValueEntry kSecondary3Keyer[] = {{"None", 5}, Format<5>};
constexpr TextValueEntry kSecondary3Board10174700[] = {{"None", 5}};
constexpr TextValueEntry kSecondary4Keyer[] = {{"None", 32}, Format<32>, Format<2>};
constexpr TextValueEntry kSecondary5Keyer[] = {{"None", 3}, Format<3>};
constexpr TextValueEntry kSecondary5Board10174700[] = {{"None", 3}};
constexpr TextValueEntry kSecondary17Keyer[] = {{"None", 33}, Format<33>, Format<1>};
constexpr TextValueEntry kSecondary625Keyer[] = {{"None", 1}, Format<1>, Format<17>, Format<33>};
constexpr TextValueEntry kSecondary525Keyer[] = {{"None", 2}, Format<2>, Format<4>, Format<32>};

// One row per primary format code; the columns are the boards with a converter catalogue.
struct SecondFormatRow {
  // The primary format code this row is found by; ColumnOf compares it for equality only.
  std::uint32_t primaryCode;
  Entries keyer;  // TARSA B1 and TARSA D2
  Entries board10174700;
  Entries converter;  // TARSA A3
  // Left empty in most rows, which gives that board a list of count 0 rather than a single Not
  // Available entry.
  Entries board10280300;
};

// Rows are searched in order and the first match wins, so each code should appear once. Rows may
// share lists: code 4 reuses the code 2 lists for two columns, and code 6 uses its keyer list for
// the second column too.
constexpr std::array kConverterFormatTable{
    SecondFormatRow{1, kConverter1Keyer, kConverter1Board10174700, kConverter1Converter, {}},
    SecondFormatRow{2, kConverter2Keyer, kConverter2Board10174700, kConverter2Converter, {}},
    SecondFormatRow{3, kConverter3Keyer, kNotAvailable, kNotAvailable, {}},
    SecondFormatRow{4, kConverter4Keyer, kConverter2Board10174700, kConverter2Converter, {}},
    SecondFormatRow{5, kConverter5Keyer, kNotAvailable, kNotAvailable, {}},
    SecondFormatRow{6, kConverter6Keyer, kConverter6Keyer, kNotAvailable, {}},
    SecondFormatRow{17, kConverter17Keyer, kConverter1Board10174700, kConverter1Converter, {}},
    SecondFormatRow{33, kConverter625Keyer, kConverter625Keyer, kConverter625Converter,
                    kConverter625Board10280300},
    SecondFormatRow{32, kConverter525Keyer, kConverter525Keyer, kConverter525Converter,
                    kConverter525Board10280300},
};

// Same layout as the converter table, but these entries carry plain format names without a side
// suffix, so they are always fitted as output side.
constexpr std::array kSecondaryFormatTable{
    SecondFormatRow{1, kSecondary1Keyer, kSecondary1Others, kSecondary1Others, kSecondary1Others},
    SecondFormatRow{2, kSecondary2Keyer, kSecondary2Others, kSecondary2Others, kSecondary2Others},
    SecondFormatRow{3, kSecondary3Keyer, kSecondary3Board10174700, kNotAvailable, {}},
    SecondFormatRow{4, kSecondary4Keyer, kSecondary2Others, kSecondary2Others, kSecondary2Others},
    SecondFormatRow{5, kSecondary5Keyer, kSecondary5Board10174700, kNotAvailable, {}},
    SecondFormatRow{6, kSecondary2Others, kSecondary2Others, kNotAvailable, kSecondary2Others},
    SecondFormatRow{17, kSecondary17Keyer, kSecondary1Others, kSecondary1Others, kSecondary1Others},
    SecondFormatRow{33, kSecondary625Keyer, kSecondary625Keyer, kNotAvailable, {}},
    SecondFormatRow{32, kSecondary525Keyer, kSecondary525Keyer, kNotAvailable, {}},
};

// Every primary code without a row.
constexpr SecondFormatRow kOtherFormatsRow{0, kNotAvailable, kNotAvailable, kNotAvailable, {}};

// Returns a span into the static tables, so it stays valid after the call. A board ID outside the
// switch gets an empty list whatever the primary code. Example: primary code 3 with the board
// taking the converter column gets kNotAvailable, count 1.
template <std::size_t N>
Entries ColumnOf(const std::array<SecondFormatRow, N>& table, std::uint32_t catalogueBoardID,
                 std::uint32_t primaryCode) {
  const auto* found = std::find_if(table.begin(), table.end(), [&](const SecondFormatRow& r) {
    return r.primaryCode == primaryCode;
  });
  // A primary code without a row gets one Not Available entry in the first three columns and an
  // empty list in the last.
  const SecondFormatRow& row = found == table.end() ? kOtherFormatsRow : *found;
  switch (catalogueBoardID) {
    case board_model::kTarsaB1:
    case board_model::kTarsaD2:
      return row.keyer;
    case board_model::kSelkaX1:
      return row.board10174700;
    case board_model::kTarsaA3:
      return row.converter;
    case board_model::kTarsaD3:
      return row.board10280300;
    default:
      return {};
  }
}

// ---- defaults (index 0), by primary format ----
struct SecondFormatDefaultRow {
  // Defaults are picked through OutputBoardGroupOf rather than by board ID as the lists are, so
  // the six fields cover three groups for each of the two lists.
  std::uint32_t primaryCode;
  TextValueEntry converterOnKeyer;
  TextValueEntry converterOnConverter;  // TARSA A3
  TextValueEntry converterOn10280300;
  TextValueEntry secondaryOnKeyer;
  TextValueEntry secondaryOnConverter;
  TextValueEntry secondaryOn10280300;
};

constexpr TextValueEntry kNA = kSecondFormatNotAvailable;
// Searched linearly like the list tables. Example: primary code 1 on a keyer-group board defaults
// to {"None", 33}, the same entry that opens kConverter1Keyer.
constexpr std::array kSecondFormatDefaults{
    SecondFormatDefaultRow{
        1, {"None", 33}, {"None", 33}, kNA, {"None", 33}, {"None", 33}, {"None", 33}},
    SecondFormatDefaultRow{
        17, {"None", 33}, {"None", 33}, kNA, {"None", 33}, {"None", 33}, {"None", 33}},
    SecondFormatDefaultRow{
        2, {"None", 32}, {"None", 32}, kNA, {"None", 32}, {"None", 32}, {"None", 32}},
    SecondFormatDefaultRow{
        4, {"None", 32}, {"None", 32}, kNA, {"None", 32}, {"None", 32}, {"None", 32}},
    SecondFormatDefaultRow{3, {"None", 32}, kNA, kNA, {"None", 5}, kNA, kNA},
    SecondFormatDefaultRow{5, {"None", 32}, kNA, kNA, {"None", 3}, kNA, kNA},
    SecondFormatDefaultRow{6, {"None", 32}, kNA, kNA, {"None", 32}, kNA, {"None", 32}},
    SecondFormatDefaultRow{32, {"None", 2}, {"None", 2}, {"None", 2}, {"None", 2}, kNA, kNA},
    SecondFormatDefaultRow{33, {"None", 1}, {"None", 1}, {"None", 1}, {"None", 1}, kNA, kNA},
};

// Returns null for a code without a row; both default functions turn that into
// kSecondFormatNotAvailable.
const SecondFormatDefaultRow* DefaultRowOf(std::uint32_t primaryCode) {
  const auto* row =
      std::find_if(kSecondFormatDefaults.begin(), kSecondFormatDefaults.end(),
                   [&](const SecondFormatDefaultRow& r) { return r.primaryCode == primaryCode; });
  return row == kSecondFormatDefaults.end() ? nullptr : row;
}

// ---- convert modes: value 1 up-converter, value 2 down-converter, value 3 SD aspect ----
constexpr TextThreeValuesEntry kUpConversion[] = {{"Anamorphic", 0, 0, 0},
                                                  {"Pillarbox 4x3", 1, 1, 0},
                                                  {"Zoom 14x9", 2, 2, 0},
                                                  {"Zoom Letterbox", 3, 1, 0},
                                                  {"Zoom Wide", 4, 2, 0}};
// The down modes vary only value2, the down-converter field, which is the only field
// SetConvertMode writes on converter-only boards.
constexpr TextThreeValuesEntry kDownConversion[] = {
    {"LetterBox", 0, 0, 0}, {"Crop", 0, 1, 0}, {"Anamorphic", 0, 2, 0}};
// The SD aspect modes vary only value3, leaving the up and down fields at 0.
constexpr TextThreeValuesEntry kSDAspect[] = {{"16x9->4x3 LetterBox", 0, 0, 0},
                                              {"16x9->4x3 H-Crop", 0, 0, 1},
                                              {"4x3->16x9 PillarBox", 0, 0, 2},
                                              {"4x3->16x9 V-Crop", 0, 0, 3}};
// Boards without keyer or converter still report this many convert modes.
constexpr std::uint32_t kUndescribedConvertModeCount = 3;

// Primary formats at which a keyer board can fit a second picture.
constexpr bool CanFitSecondPicture(std::uint32_t code) {
  switch (code) {
    case 1:
    case 2:
    case 4:
    case 6:
    case 17:
    case 32:
    case 33:
      return true;
    default:
      return false;
  }
}

// The size check comes first so substr never starts past the end; an empty tail matches any text.
bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The fitting between the primary format and a second one, by SD/HD and direction: an input-side
// converter runs the other way round from an output-side one.
ConvertModeList FittingBetween(std::uint32_t primaryCode, std::uint32_t secondCode,
                               bool secondIsInput) {
  // When IsSDFormat holds for only one of the codes, the direction flips with the side. Example: a
  // primary for which IsSDFormat is false with an input-side second code for which it is true
  // gives up-conversion; the same pair on the output side gives down-conversion.
  const bool primarySD = IsSDFormat(primaryCode);
  const bool secondSD = IsSDFormat(secondCode);
  if (!primarySD && secondSD) {
    return secondIsInput ? ConvertModeList::kUpConversion : ConvertModeList::kDownConversion;
  }
  if (primarySD && !secondSD) {
    return secondIsInput ? ConvertModeList::kDownConversion : ConvertModeList::kUpConversion;
  }
  // Only an identical SD code on both sides picks the aspect list; two different SD codes, or two
  // non-SD codes, need no fitting.
  if (primarySD && secondCode == primaryCode) return ConvertModeList::kSDAspect;
  return ConvertModeList::kNone;
}

}  // namespace

std::span<const TextValueEntry> ConverterFormatList(std::uint32_t catalogueBoardID,
                                                    std::uint32_t primaryCode) noexcept {
  // No converter-flag check here; DescribeSecondFormat applies it, so the count and the entries
  // can disagree on a board without converters.
  return ColumnOf(kConverterFormatTable, catalogueBoardID, primaryCode);
}

std::span<const TextValueEntry> SecondaryFormatList(std::uint32_t catalogueBoardID,
                                                    std::uint32_t primaryCode) noexcept {
  return ColumnOf(kSecondaryFormatTable, catalogueBoardID, primaryCode);
}

// A primary code without a default row, or a group outside the three handled here, reads Not
// Available.
TextValueEntry DefaultConverterFormat(std::uint32_t catalogueBoardID,
                                      std::uint32_t primaryCode) noexcept {
  const SecondFormatDefaultRow* row = DefaultRowOf(primaryCode);
  if (row == nullptr) return kSecondFormatNotAvailable;
  switch (OutputBoardGroupOf(catalogueBoardID)) {
    case OutputBoardGroup::kKeyer:
      return row->converterOnKeyer;
    case OutputBoardGroup::kConverter:
      return row->converterOnConverter;
    case OutputBoardGroup::kBoard10280300:
      return row->converterOn10280300;
    default:
      return kSecondFormatNotAvailable;
  }
}

TextValueEntry DefaultSecondaryFormat(std::uint32_t catalogueBoardID,
                                      std::uint32_t primaryCode) noexcept {
  const SecondFormatDefaultRow* row = DefaultRowOf(primaryCode);
  if (row == nullptr) return kSecondFormatNotAvailable;
  switch (OutputBoardGroupOf(catalogueBoardID)) {
    case OutputBoardGroup::kKeyer:
      return row->secondaryOnKeyer;
    case OutputBoardGroup::kConverter:
      return row->secondaryOnConverter;
    case OutputBoardGroup::kBoard10280300:
      return row->secondaryOn10280300;
    default:
      return kSecondFormatNotAvailable;
  }
}

// Relies on the suffix ConverterSideText appends to input-side entries.
bool IsInputSideConverterEntry(std::string_view text) noexcept { return EndsWith(text, " (I)"); }

ConvertModeList ConvertModeListFor(const SecondFormatChoice& choice) noexcept {
  // Converter-only groups always get the down list, whatever formats are chosen; only keyer-group
  // boards look further at the choice.
  switch (OutputBoardGroupOf(choice.catalogueBoardID)) {
    case OutputBoardGroup::kConverter:
    case OutputBoardGroup::kBoard10280300:
      return ConvertModeList::kDownConversion;
    case OutputBoardGroup::kKeyer:
      break;
    default:
      return ConvertModeList::kUndescribed;
  }
  const std::uint32_t code = choice.primaryCode;
  // Without a converter, or at a primary code the keyer cannot fit, there is nothing to choose.
  if (!choice.hasConverter || !CanFitSecondPicture(code)) return ConvertModeList::kNone;

  // The converter decides first, by the side it sits on; an entry that names no side (nothing
  // offered at that index) leaves the decision to the secondary format.
  const Entries converter = ConverterFormatList(choice.catalogueBoardID, code);
  // Index 0 is the "None" entry and an index past the list counts as no choice rather than an
  // error. Example: code 1 on a keyer board at index 1 is ConvertedIn<17>, whose text ends in "
  // (I)", so FittingBetween(1, 17, true) decides.
  if (choice.converterFormatIndex != 0 && choice.converterFormatIndex < converter.size()) {
    const TextValueEntry& entry = converter[choice.converterFormatIndex];
    const bool input = IsInputSideConverterEntry(entry.text);
    if (input || EndsWith(entry.text, " (O)")) return FittingBetween(code, entry.value, input);
  }
  const Entries secondary = SecondaryFormatList(choice.catalogueBoardID, code);
  if (choice.secondaryFormatIndex != 0 && choice.secondaryFormatIndex < secondary.size()) {
    // Secondary entries carry no side, so they are fitted as output side.
    return FittingBetween(code, secondary[choice.secondaryFormatIndex].value, false);
  }
  return ConvertModeList::kNone;
}

std::span<const TextThreeValuesEntry> ConvertModeEntries(ConvertModeList list) noexcept {
  // kNone and kUndescribed both fall to the empty span.
  switch (list) {
    case ConvertModeList::kUpConversion:
      return kUpConversion;
    case ConvertModeList::kDownConversion:
      return kDownConversion;
    case ConvertModeList::kSDAspect:
      return kSDAspect;
    default:
      return {};
  }
}

std::uint32_t ConvertModeCount(ConvertModeList list) noexcept {
  // kUndescribed reports three indices with no entries behind them, so GetConvertModeInfo fills
  // Not Available and fails for each of them.
  if (list == ConvertModeList::kUndescribed) return kUndescribedConvertModeCount;
  return static_cast<std::uint32_t>(ConvertModeEntries(list).size());
}

// ---- CVexoCard2: the three catalogues and the convert-mode setter ----

namespace {

// A snapshot built fresh on each call, so the convert-mode list follows the latest primary format
// and index changes in settings.
SecondFormatChoice ChoiceOf(const BoardSettings& settings, std::uint32_t catalogueBoardID,
                            bool hasConverter) {
  return SecondFormatChoice{catalogueBoardID, settings.videoFormat.formatCode,
                            settings.converterFormatIndex, settings.secondaryFormatIndex,
                            hasConverter};
}

}  // namespace

std::uint32_t CVexoCard2::GetNumConverterFormats() {
  if (!RequireOpen()) return 0;
  return static_cast<std::uint32_t>(
      ConverterFormatList(CatalogueBoardID(), settings.videoFormat.formatCode).size());
}

bool CVexoCard2::DescribeSecondFormat(SecondFormatList list, std::uint32_t index,
                                      TextValueRecord* record) {
  if (!CatalogueAnswerReady(record, kSecondFormatNotAvailable)) return false;
  // Without either converter every index, in range or not, reads Not Available and succeeds.
  if (!hasConverter1 && !hasConverter2) {
    FillRecord(*record, kSecondFormatNotAvailable);
    return true;
  }
  // `list` is ConverterFormatList or SecondaryFormatList, so both catalogues share this path and
  // its fallback.
  if (!DescribeEntry(list(CatalogueBoardID(), settings.videoFormat.formatCode), index, *record,
                     kSecondFormatNotAvailable)) {
    Fail(kSecondVideoFormatNotFound);  // the page shows the fallback text, so this still succeeds
  }
  return true;
}

bool CVexoCard2::DescribeDefaultSecondFormat(SecondFormatDefault choose, std::uint32_t* index,
                                             TextValueRecord* record) {
  if (!CatalogueAnswerReady(index, record, kSecondFormatNotAvailable)) return false;
  // Asks CatalogueBoardID for the defaults purpose rather than using the plain board ID the lists
  // use; `index` is not written here.
  FillRecord(*record, choose(CatalogueBoardID(kPurposeSecondFormatDefaults),
                             settings.videoFormat.formatCode));
  return true;
}

bool CVexoCard2::GetConverterFormatInfo(std::uint32_t index, TextValueRecord* record) {
  return DescribeSecondFormat(ConverterFormatList, index, record);
}

bool CVexoCard2::GetDefaultConverterFormat(std::uint32_t* index, TextValueRecord* record) {
  return DescribeDefaultSecondFormat(DefaultConverterFormat, index, record);
}

std::uint32_t CVexoCard2::GetNumSecondaryFormats() {
  if (!RequireOpen()) return 0;
  return static_cast<std::uint32_t>(
      SecondaryFormatList(CatalogueBoardID(), settings.videoFormat.formatCode).size());
}

bool CVexoCard2::GetSecondaryFormatInfo(std::uint32_t index, TextValueRecord* record) {
  return DescribeSecondFormat(SecondaryFormatList, index, record);
}

bool CVexoCard2::GetDefaultSecondaryFormat(std::uint32_t* index, TextValueRecord* record) {
  return DescribeDefaultSecondFormat(DefaultSecondaryFormat, index, record);
}

std::uint32_t CVexoCard2::GetNumConvertModes() {
  if (!RequireOpen()) return 0;
  return ConvertModeCount(
      ConvertModeListFor(ChoiceOf(settings, CatalogueBoardID(), hasConverter1 || hasConverter2)));
}

bool CVexoCard2::GetConvertModeInfo(std::uint32_t index, TextThreeValuesRecord* record) {
  if (!CatalogueAnswerReady(record, kConvertModeNotAvailable)) return false;
  const ConvertModeList list =
      ConvertModeListFor(ChoiceOf(settings, CatalogueBoardID(), hasConverter1 || hasConverter2));
  // With kNone any index, even one past the count of 0, reads "None" and succeeds.
  if (list == ConvertModeList::kNone) {
    FillRecord(*record, kConvertModeNone);
    return true;
  }
  // For kUndescribed the span is empty, so every index fills Not Available and fails.
  if (!DescribeEntry(ConvertModeEntries(list), index, *record, kConvertModeNotAvailable)) {
    return Fail(kConvertVideoModeNotFound);
  }
  return true;
}

bool CVexoCard2::GetDefaultConvertMode(std::uint32_t* index, TextThreeValuesRecord* record) {
  if (!CatalogueAnswerReady(index, record, kConvertModeNotAvailable)) return false;
  const ConvertModeList list =
      ConvertModeListFor(ChoiceOf(settings, CatalogueBoardID(), hasConverter1 || hasConverter2));
  if (list == ConvertModeList::kNone) {
    FillRecord(*record, kConvertModeNone);
  } else if (list == ConvertModeList::kUndescribed) {
    FillRecord(*record, kConvertModeNotAvailable);
  } else {
    // The up, down and SD aspect lists all have entries, so front() is their index 0.
    FillRecord(*record, ConvertModeEntries(list).front());
  }
  return true;
}

bool CVexoCard2::SetConvertMode(std::uint32_t index) {
  if (!RequireOpen()) return false;
  // Without either converter the call succeeds and leaves the stored mode unchanged.
  if (!hasConverter1 && !hasConverter2) return true;

  const auto store = [this](std::uint32_t chosen, const TextThreeValuesRecord& mode) {
    settings.convertMode = mode;
    settings.convertModeIndex = chosen;
  };
  TextThreeValuesRecord notAvailable{};
  FillRecord(notAvailable, kConvertModeNotAvailable);
  // Example: with kNone the count is 0, so index 0 stores Not Available and any other index fails;
  // with kUndescribed indices 0 to 2 pass here and reach the default branch.
  if (index >= GetNumConvertModes()) {
    // An empty list still takes index 0, as "nothing to fit".
    if (index != 0) return Fail(kConvertVideoModeNotFound);
    store(0, notAvailable);
    return true;
  }

  TextThreeValuesRecord mode{};
  switch (OutputBoardGroupOf(CatalogueBoardID())) {
    case OutputBoardGroup::kKeyer:
      // GetConvertModeInfo recomputes the list from current settings, so the mode written matches
      // the count just checked; value2 feeds the down-converter, value1 the up-converter and
      // value3 the SD aspect.
      if (!GetConvertModeInfo(index, &mode)) return Fail(kConvertVideoModeNotFound);
      // All three converters are set; a failed field is noted and the others still go out.
      if (!SetReg131Bits4to5(mode.value2)) Fail(kConvertVideoModeNotFound);
      if (!SetReg131Bits8to10(mode.value1)) Fail(kConvertVideoModeNotFound);
      if (!SetReg131Bits20to22(mode.value3)) Fail(kConvertVideoModeNotFound);
      // The mode is stored even when a register write above failed, because those Fail results are
      // not returned.
      store(index, mode);
      return true;
    case OutputBoardGroup::kConverter:
    case OutputBoardGroup::kBoard10280300:
      // These boards have the down-converter only.
      if (!GetConvertModeInfo(index, &mode) || !SetReg131Bits4to5(mode.value2)) {
        return Fail(kConvertVideoModeNotFound);
      }
      store(index, mode);
      return true;
    default:
      // Other groups store Not Available at index 0 whatever index was asked, and write no
      // register.
      store(0, notAvailable);
      return true;
  }
}

bool CVexoCard2::ReadSecondaryFormat(std::uint32_t* index, TextValueRecord* record) {
  // Null pointers fail before anything is written.
  if (index == nullptr || record == nullptr) return Fail(kBoardNotOpened);
  // The card cannot report its secondary format; callers fall back to the default.
  *index = 0;
  FillRecord(*record, kSecondFormatNotAvailable);
  // The result of RequireOpen is not used; the call answers false even with a board open, after
  // filling index 0 and Not Available.
  RequireOpen();
  return false;
}

bool CVexoCard2::ReadConvertMode(std::uint32_t* index, TextThreeValuesRecord* record) {
  if (index == nullptr || record == nullptr) return Fail(kBoardNotOpened);
  // The card cannot report its convert mode; with a board open the caller keeps its record.
  if (!RequireOpen()) {
    *index = 0;
    FillRecord(*record, kConvertModeNotAvailable);
  }
  return false;
}
