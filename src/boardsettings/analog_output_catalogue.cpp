/*
 * Builds the list of analog output signals a board offers for its current video format, and
 * answers the board's catalogue queries from it. A format code is mapped to a family through
 * kFamilyOfCode, and the family picks a base list of entries: text, analog output code, signal
 * kind and NTSC-J flag. When the board carries a second picture and the pair of format codes is in
 * its pair table, AnalogOutputList appends a second block and labels both blocks by whether each
 * picture is SD or HD. The CVexoCard2 queries rebuild the list from the stored settings on each
 * call, so an index holds only against the settings it was taken with.
 */
#include "boardsettings/analog_output_catalogue.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"
#include "cardmodel/capabilities.h"
#include "cardmodel/video_codes.h"

namespace {

using Entries = std::span<const TextThreeValuesEntry>;

// ---- the families' base lists: text, analog output code, signal kind, NTSC-J ----
constexpr TextThreeValuesEntry k2K[] = {{"Component SMPTE", 19, kAnalogSMPTE, 0},
                                        {"Component RGB", 18, kAnalogRGB, 0},
                                        {"Component XVGA", 20, kAnalogXVGA, 0}};
constexpr TextThreeValuesEntry k1080p[] = {{"Component SMPTE", 13, kAnalogSMPTE, 0},
                                           {"Component RGB", 10, kAnalogRGB, 0},
                                           {"Component XVGA", 16, kAnalogXVGA, 0}};
constexpr TextThreeValuesEntry k1080i[] = {{"Component SMPTE", 12, kAnalogSMPTE, 0},
                                           {"Component RGB", 9, kAnalogRGB, 0},
                                           {"Component XVGA", 15, kAnalogXVGA, 0}};
constexpr TextThreeValuesEntry k720p[] = {{"Component SMPTE", 14, kAnalogSMPTE, 0},
                                          {"Component RGB", 11, kAnalogRGB, 0},
                                          {"Component XVGA", 17, kAnalogXVGA, 0}};
constexpr TextThreeValuesEntry k625[] = {{"Composite + S-Video", 8, kAnalogComposite, 0},
                                         {"Component SMPTE", 7, kAnalogSMPTE, 0},
                                         {"Component RGB", 6, kAnalogRGB, 0}};
// Only this family has NTSC-J variants (fourth value 1). The positions here must stay in step with
// the 525 row of kIndexOfKind and with the 4 in DefaultAnalogOutputIndex.
constexpr TextThreeValuesEntry k525[] = {{"Composite + S-Video NTSC", 4, kAnalogComposite, 0},
                                         {"Composite + S-Video NTSC-J", 5, kAnalogComposite, 1},
                                         {"Component Betacam NTSC", 2, kAnalogBetacam, 0},
                                         {"Component Betacam NTSC-J", 3, kAnalogBetacam, 1},
                                         {"Component SMPTE", 1, kAnalogSMPTE, 0},
                                         {"Component RGB", 0, kAnalogRGB, 0}};

// The texts of an SD family's second block when both pictures are of the same SD standard, entry
// for entry (the card's own wording, irregular brackets and all).
constexpr std::string_view k525SecondTexts[] = {
    "Composite + S-Video NTSC (2)", "Composite + S-Video NTSC-J 2)", "Component Betacam NTSC 2)",
    "Component Betacam NTSC-J (2)", "Component SMPTE (2)",           "Component RGB (2)"};
constexpr std::string_view k625SecondTexts[] = {"Composite + S-Video (2)", "Component SMPTE (2)",
                                                "Component RGB (2)"};
// An HD second picture behind an SD primary, entry for entry of its family.
constexpr std::string_view kHDBehindSDTexts[] = {"Component SMPTE (HD)", "Component RGB (HD)",
                                                 "Component XVGA"};

struct FamilyRange {
  std::uint32_t firstCode;
  std::uint32_t lastCode;
  AnalogFamily family;
};
// Searched in order and the first matching range wins. Codes outside every range (0, 18 to 31,
// above 33) give kNone, whose base list is empty.
constexpr std::array kFamilyOfCode{
    FamilyRange{13, 16, AnalogFamily::k2K},   FamilyRange{6, 12, AnalogFamily::k1080p},
    FamilyRange{1, 3, AnalogFamily::k1080i},  FamilyRange{4, 5, AnalogFamily::k720p},
    FamilyRange{17, 17, AnalogFamily::k720p}, FamilyRange{33, 33, AnalogFamily::k625},
    FamilyRange{32, 32, AnalogFamily::k525},
};

// Each span views a static array, so it stays valid for the whole program. kNone gives an empty
// span.
Entries BaseListOf(AnalogFamily family) {
  switch (family) {
    case AnalogFamily::k2K:
      return k2K;
    case AnalogFamily::k1080p:
      return k1080p;
    case AnalogFamily::k1080i:
      return k1080i;
    case AnalogFamily::k720p:
      return k720p;
    case AnalogFamily::k625:
      return k625;
    case AnalogFamily::k525:
      return k525;
    case AnalogFamily::kNone:
      break;
  }
  return {};
}

bool IsSDFamily(AnalogFamily family) {
  return family == AnalogFamily::k525 || family == AnalogFamily::k625;
}

// Called only for HD families. 720p gets " (720)", and every other HD family, 2K included, gets "
// (1080)".
std::string_view LineCountSuffix(AnalogFamily family) {
  return family == AnalogFamily::k720p ? " (720)" : " (1080)";
}

// (primary code, second code) pairs whose second picture the analog output can also carry.
struct CodePair {
  std::uint32_t primary;
  std::uint32_t second;
};
// Pairs are ordered: {2, 32} does not imply {32, 2}, so each allowed direction has its own entry.
// The converter table below holds only HD primaries with an SD second.
constexpr CodePair kPairsOfKeyerBoards[] = {  // SELKA X1, TARSA B1
    {2, 32}, {4, 32},  {6, 32}, {32, 32}, {1, 33}, {17, 33}, {33, 33}, {32, 2}, {32, 4},
    {33, 1}, {33, 17}, {3, 5},  {5, 3},   {2, 4},  {4, 2},   {1, 17},  {17, 1}};
constexpr CodePair kPairsOfConverterBoards[] = {  // TARSA A3, TARSA D2
    {2, 32},
    {4, 32},
    {6, 32},
    {1, 33},
    {17, 33}};

std::span<const CodePair> PairsOf(std::uint32_t catalogueBoardID) {
  switch (AnalogSecondPictureOf(catalogueBoardID)) {
    case AnalogSecondPicture::kKeyerPairs:
      return kPairsOfKeyerBoards;
    case AnalogSecondPicture::kConverterPairs:
      return kPairsOfConverterBoards;
    case AnalogSecondPicture::kNone:
      break;
  }
  return {};
}

// Both codes must match one entry exactly. A board whose second-picture kind is kNone gets an
// empty table, so every pair is refused and the list stays single.
bool PairExtends(std::uint32_t catalogueBoardID, std::uint32_t primary, std::uint32_t second) {
  const std::span<const CodePair> pairs = PairsOf(catalogueBoardID);
  return std::any_of(pairs.begin(), pairs.end(),
                     [&](const CodePair& p) { return p.primary == primary && p.second == second; });
}

AnalogOutputEntry WithText(const TextThreeValuesEntry& entry, std::string text) {
  return AnalogOutputEntry{std::move(text), entry.value1, entry.value2, entry.value3};
}

void AppendWithSuffix(std::vector<AnalogOutputEntry>& list, Entries entries,
                      std::string_view suffix) {
  for (const TextThreeValuesEntry& e : entries) {
    list.push_back(WithText(e, std::string{e.text} + std::string{suffix}));
  }
}

// SD entries beside an HD picture: the component entries say "(SD)"; composite and Betacam exist
// only in SD and keep their texts.
void AppendSDBesideHD(std::vector<AnalogOutputEntry>& list, Entries entries) {
  for (const TextThreeValuesEntry& e : entries) {
    // Composite and Betacam entries keep their texts. XVGA cannot reach here because neither SD
    // base list has it.
    const bool component = e.value2 == kAnalogSMPTE || e.value2 == kAnalogRGB;
    list.push_back(WithText(e, std::string{e.text} + (component ? " (SD)" : "")));
  }
}

void AppendWithTexts(std::vector<AnalogOutputEntry>& list, Entries entries,
                     std::span<const std::string_view> texts) {
  // Stops at the shorter of the two, so a surplus entry or text is dropped rather than read past
  // the end. The text tables are sized to match their families.
  for (std::size_t i = 0; i < entries.size() && i < texts.size(); ++i) {
    list.push_back(WithText(entries[i], std::string{texts[i]}));
  }
}

// Index of an entry in the primary family's block, by signal kind; -1: the family has none.
struct KindIndexRow {
  AnalogFamily family;
  std::array<std::int8_t, 5> plain;  // by kind 0..4
  std::array<std::int8_t, 5> ntscJ;  // the NTSC-J variant
};
// Maps a signal kind to a position in the primary block. In the 525 row, plain kind 0 gives
// position 0 and its NTSC-J variant gives 1. Reordering a base list therefore needs these rows
// changed too.
constexpr std::array kIndexOfKind{
    KindIndexRow{AnalogFamily::k525, {0, 4, 2, 5, -1}, {1, 4, 3, 5, -1}},
    KindIndexRow{AnalogFamily::k625, {0, 1, 1, 2, -1}, {0, 1, 1, 2, -1}},
};
// Every HD family: SMPTE and Betacam both find SMPTE, no composite.
constexpr KindIndexRow kHDIndexOfKind{AnalogFamily::k1080i, {-1, 0, 0, 1, 2}, {-1, 0, 0, 1, 2}};

}  // namespace

// For example, code 17 misses 13-16, 6-12, 1-3 and 4-5 and lands on the single-code range that
// gives 720p.
AnalogFamily AnalogFamilyOf(std::uint32_t formatCode) noexcept {
  const auto* range = std::find_if(
      kFamilyOfCode.begin(), kFamilyOfCode.end(),
      [&](const FamilyRange& r) { return formatCode >= r.firstCode && formatCode <= r.lastCode; });
  return range == kFamilyOfCode.end() ? AnalogFamily::kNone : range->family;
}

std::vector<AnalogOutputEntry> AnalogOutputList(std::uint32_t catalogueBoardID,
                                                std::uint32_t primaryCode,
                                                std::optional<std::uint32_t> secondCode) {
  const AnalogFamily primary = AnalogFamilyOf(primaryCode);
  const Entries primaryEntries = BaseListOf(primary);
  std::vector<AnalogOutputEntry> list;
  // With no second code, or a pair the board cannot carry, only the primary block is returned,
  // with its texts unchanged. The second family is looked at only after this check.
  if (!secondCode || !PairExtends(catalogueBoardID, primaryCode, *secondCode)) {
    for (const TextThreeValuesEntry& e : primaryEntries)
      list.push_back(WithText(e, std::string{e.text}));
    return list;
  }

  const AnalogFamily second = AnalogFamilyOf(*secondCode);
  const Entries secondEntries = BaseListOf(second);
  // HD primary with SD second: for example primary 2 (1080i) and second 32 (525) give three "
  // (HD)" entries, then six 525 entries with the component ones marked " (SD)", nine in all.
  if (!IsSDFamily(primary) && IsSDFamily(second)) {
    AppendWithSuffix(list, primaryEntries, " (HD)");
    AppendSDBesideHD(list, secondEntries);
  } else if (IsSDFamily(primary) && !IsSDFamily(second)) {
    AppendSDBesideHD(list, primaryEntries);
    AppendWithTexts(list, secondEntries, kHDBehindSDTexts);
  } else if (!IsSDFamily(primary)) {
    AppendWithSuffix(list, primaryEntries, LineCountSuffix(primary));
    AppendWithSuffix(list, secondEntries, LineCountSuffix(second));
  } else {
    // Both pictures of the same SD standard: the second block repeats the values.
    AppendWithSuffix(list, primaryEntries, "");
    // Among SD pairs the tables hold only {32, 32} and {33, 33}, so both pictures share one
    // standard here. The second block reuses the primary's entries, and with them their codes and
    // kinds, and only the texts change.
    AppendWithTexts(list, primaryEntries,
                    primary == AnalogFamily::k525
                        ? std::span<const std::string_view>{k525SecondTexts}
                        : std::span<const std::string_view>{k625SecondTexts});
  }
  return list;
}

std::optional<std::uint32_t> DefaultAnalogOutputIndex(std::uint32_t primaryCode) noexcept {
  // The primary family's component SMPTE signal; 625 starts with composite instead.
  switch (AnalogFamilyOf(primaryCode)) {
    case AnalogFamily::kNone:
      return std::nullopt;
    case AnalogFamily::k525:
      return 4;
    default:
      return 0;
  }
}

std::optional<std::uint32_t> AnalogOutputIndexOfKind(std::uint32_t primaryCode, std::uint32_t kind,
                                                     bool ntscJ) noexcept {
  const AnalogFamily family = AnalogFamilyOf(primaryCode);
  // The kind is checked against the row width of 5 before indexing, so a kind above 4 gives
  // nothing instead of reading past the arrays.
  if (family == AnalogFamily::kNone || kind >= kHDIndexOfKind.plain.size()) return std::nullopt;
  const auto* row = std::find_if(kIndexOfKind.begin(), kIndexOfKind.end(),
                                 [&](const KindIndexRow& r) { return r.family == family; });
  // Every family other than 525 and 625 falls back to the HD row, whose family field is never
  // compared.
  const KindIndexRow& indices = row == kIndexOfKind.end() ? kHDIndexOfKind : *row;
  const std::int8_t index = ntscJ ? indices.ntscJ[kind] : indices.plain[kind];
  // -1 marks a kind the family lacks, for example kind 0 in any HD family, or kind 4 in 525 and
  // 625.
  if (index < 0) return std::nullopt;
  return static_cast<std::uint32_t>(index);
}

// ---- CVexoCard2: analog output catalogue ----

namespace {

// The second format whose signals the analog list also offers, if any. The record's fields are
// unaligned, so they are copied out, never bound by reference.
std::optional<std::uint32_t> AnalogSecondFormat(CVexoCard2& card, const BoardSettings& settings,
                                                std::uint32_t board) {
  // Keyer boards ask the card. The converter's format counts only when a converter is chosen and
  // it feeds the output; otherwise a chosen secondary format is used.
  if (AnalogSecondPictureOf(board) == AnalogSecondPicture::kKeyerPairs) {
    std::uint32_t converterIndex = 0;
    std::uint32_t secondaryIndex = 0;
    bool converterFeedsOutput = false;
    card.IsSecondOutputActive(&converterIndex, &secondaryIndex, &converterFeedsOutput);
    // The "None" converter entry carries no picture, whichever side it would sit on.
    if (converterIndex != 0 && converterFeedsOutput)
      return std::uint32_t{settings.converterFormat.value};
    if (secondaryIndex != 0) return std::uint32_t{settings.secondaryFormat.value};
    return std::nullopt;
  }
  // Converter boards read the stored indices instead, and the converter is tried before the
  // secondary.
  if (AnalogSecondPictureOf(board) == AnalogSecondPicture::kConverterPairs) {
    if (settings.converterFormatIndex != 0) return std::uint32_t{settings.converterFormat.value};
    if (settings.secondaryFormatIndex != 0) return std::uint32_t{settings.secondaryFormat.value};
  }
  return std::nullopt;
}

// The analog list of the open board now; empty on a board without analog output.
std::vector<AnalogOutputEntry> AnalogListOf(CVexoCard2& card, const BoardSettings& settings,
                                            bool hasAnalogOutput, std::uint32_t board) {
  if (!hasAnalogOutput) return {};
  return AnalogOutputList(board, settings.videoFormat.formatCode,
                          AnalogSecondFormat(card, settings, board));
}

}  // namespace

std::uint32_t CVexoCard2::GetNumAnalogOutputs() {
  if (!RequireOpen()) return 0;
  return static_cast<std::uint32_t>(
      AnalogListOf(*this, settings, hasAnalogOutput, CatalogueBoardID()).size());
}

bool CVexoCard2::GetAnalogOutputInfo(std::uint32_t index, TextThreeValuesRecord* record) {
  if (!CatalogueAnswerReady(record, TextThreeValuesEntry{kNotAValidBoardID, 4, 0, 0})) return false;
  // A board without analog output is not an error: the record gets kNoAnalogOutput and the call
  // succeeds. An index past the list end fills the same record but fails.
  if (!hasAnalogOutput) {
    FillRecord(*record, kNoAnalogOutput);
    return true;
  }
  const std::vector<AnalogOutputEntry> list =
      AnalogListOf(*this, settings, hasAnalogOutput, CatalogueBoardID());
  if (index >= list.size()) {
    FillRecord(*record, kNoAnalogOutput);
    return Fail(kFailedToGetAnalogOutputDescription);
  }
  FillRecord(*record, list[index].View());
  return true;
}

bool CVexoCard2::GetDefaultAnalogOutput(std::uint32_t* index, TextThreeValuesRecord* record) {
  if (!CatalogueAnswerReady(index, record, TextThreeValuesEntry{kNotAValidBoardID, 4, 0, 0}))
    return false;
  if (!hasAnalogOutput) {
    FillRecord(*record, kNoAnalogOutput);
    return true;
  }
  const std::vector<AnalogOutputEntry> list =
      AnalogListOf(*this, settings, hasAnalogOutput, CatalogueBoardID());
  const std::optional<std::uint32_t> chosen =
      DefaultAnalogOutputIndex(settings.videoFormat.formatCode);
  // An unknown format, or a default past a shorter list, still succeeds, with kAnalogNotAvailable
  // in the record and *index left as it was.
  if (!chosen || *chosen >= list.size()) {
    FillRecord(*record, kAnalogNotAvailable);
    return true;
  }
  *index = *chosen;
  FillRecord(*record, list[*chosen].View());
  return true;
}

bool CVexoCard2::FindAnalogOutputFromValue(std::uint32_t* index, TextThreeValuesRecord* record) {
  if (!CatalogueAnswerReady(index, record, TextThreeValuesEntry{kNotAValidBoardID, 4, 0, 0}))
    return false;
  if (!hasAnalogOutput) {
    FillRecord(*record, kNoAnalogOutput);
    return true;
  }
  // The stored choice is found again by its signal, whatever position the list now gives it.
  const TextThreeValuesRecord stored = settings.analogOutput;
  // value2 holds the stored signal kind, and a nonzero value3 selects the NTSC-J column. The
  // position found points into the primary block, which each branch of AnalogOutputList puts
  // first. It is still checked against the list as built now.
  const std::optional<std::uint32_t> found =
      AnalogOutputIndexOfKind(settings.videoFormat.formatCode, stored.value2, stored.value3 != 0);
  const std::vector<AnalogOutputEntry> list =
      AnalogListOf(*this, settings, hasAnalogOutput, CatalogueBoardID());
  if (!found || *found >= list.size()) {
    FillRecord(*record, kNoAnalogOutput);
    return Fail(kCouldNotFillAnalogDefault);
  }
  *index = *found;
  FillRecord(*record, list[*found].View());
  return true;
}

bool CVexoCard2::WriteAnalogOutputCode(std::uint32_t code) {
  if (!RequireOpen()) return false;
  // These boards select the analog signal through a pair of register 128 fields.
  if (BoardSelectsAnalogByPair(identity.boardID)) {
    return SetReg128Selector(code);
  }
  return SetReg128Bits0to4(code);
}
