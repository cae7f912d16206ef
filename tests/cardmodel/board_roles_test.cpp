// The questions the driver and the board settings layer ask of a model, held to the answers the
// code gave when each of them kept its own list of board IDs: the lists below are those lists, as
// they stood in the files that asked, and every ID of the simulated catalogue must answer from
// them exactly as it did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "cardmodel/capabilities.h"

namespace {

using IDs = std::initializer_list<std::uint32_t>;

// A linear search through the list; the lists here are short.
bool In(IDs ids, std::uint32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Every ID of the simulated catalogue, the two of the name table it does not carry, an ID no
// table knows and the "no board" ID.
constexpr std::uint32_t kEveryID[] = {
    0x00000000, 0x10111900, 0x10113800, 0x10113801, 0x10114400, 0x10120900, 0x10120901,
    0x10128600, 0x10133700, 0x10133900, 0x10133901, 0x10148300, 0x10152100, 0x10156100,
    0x10160100, 0x10160200, 0x10174700, 0x10182800, 0x10182801, 0x10183400, 0x10184500,
    0x10196500, 0x10203000, 0x10212300, 0x10212304, 0x10224000, 0x10244100, 0x10244800,
    0x10266400, 0x10280300, 0x10293000, 0x10294700, 0x10294900, 0x10322950, 0x10327200,
    0x10352300, 0x10378800, 0x10207701, 0x10355900, 0x12345678, kNoBoardID};

using Question = bool (*)(std::uint32_t) noexcept;

// The name only labels failure messages.
struct FlagCase {
  std::string_view name;
  Question question;
  IDs answeringYes;  // every other ID answers no
};

// 0x00000000 is a listed yes for BoardHasSecondChannelArea, so the zero ID is checked like any
// other.
const FlagCase kFlagCases[] = {
    {"BoardHasKeyer", BoardHasKeyer, {0x10196500, 0x10266400}},
    {"BoardSecondOutputIsHDMI", BoardSecondOutputIsHDMI, {0x10266400, 0x10280300}},
    {"BoardInKeyerGroup", BoardInKeyerGroup, {0x10174700, 0x10196500, 0x10266400}},
    {"BoardHasOutputRangeRegisters",
     BoardHasOutputRangeRegisters,
     {0x10174700, 0x10196500, 0x10266400}},
    {"BoardWritesBlackAsDPX", BoardWritesBlackAsDPX, {0x10174700}},
    {"BoardHasSecondaryFormat",
     BoardHasSecondaryFormat,
     {0x10174700, 0x10184500, 0x10196500, 0x10266400, 0x10280300}},
    {"BoardTakesEmbeddedAudio",
     BoardTakesEmbeddedAudio,
     {0x10174700, 0x10183400, 0x10184500, 0x10196500, 0x10266400, 0x10280300}},
    {"BoardHasSecondSyncOutput",
     BoardHasSecondSyncOutput,
     {0x10174700, 0x10184500, 0x10196500, 0x10266400}},
    {"BoardSelectsAnalogByPair", BoardSelectsAnalogByPair, {0x10266400, 0x10280300, 0x10352300}},
    {"BoardNumbersFirstInput", BoardNumbersFirstInput, {0x10196500, 0x10174700}},
    {"BoardFlipsSDFrames", BoardFlipsSDFrames, {0x10196500, 0x10266400}},
    {"BoardHasSecondChannelArea",
     BoardHasSecondChannelArea,
     {0x00000000, 0x10113800, 0x10113801, 0x10114400, 0x10128600, 0x10160100, 0x10160200}},
    {"BoardHasConfigurationFlash",
     BoardHasConfigurationFlash,
     {0x10244800, 0x10266400, 0x10280300, 0x10293000, 0x10294700, 0x10294900, 0x10322950,
      0x10352300, 0x10378800}},
    {"BoardStartsAtZeroTiming",
     BoardStartsAtZeroTiming,
     {0x10182800, 0x10182801, 0x10183400, 0x10184500}},
};

// The questions whose listed IDs answer no, every other ID yes.
const FlagCase kNegatedCases[] = {
    {"BoardHasRGBFrameBuffers", BoardHasRGBFrameBuffers, {0x10244800, 0x10280300}},
    {"BoardFlipsFormats12And13AtHD", BoardFlipsFormats12And13AtHD, {0x10184500, 0x10266400}},
    {"BoardOvershootsTimingSteps", BoardOvershootsTimingSteps, {0x10224000}},
};

// "0x" plus eight hex digits plus the terminator takes 11 chars, which fits in 16.
std::string Hex(std::uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", id);
  return text;
}

// Each question is asked of every ID in kEveryID, so an unlisted ID that answers yes fails as
// surely as a listed one that answers no. That includes the unknown ID and kNoBoardID.
TEST(BoardRoles, EveryYesNoQuestionAnswersAsTheListsDid) {
  for (const FlagCase& c : kFlagCases) {
    for (const std::uint32_t id : kEveryID) {
      EXPECT_EQ(c.question(id), In(c.answeringYes, id)) << c.name << " of " << Hex(id);
    }
  }
  // These lists name the exceptions: the listed IDs must answer no, and every other ID must answer
  // yes.
  for (const FlagCase& c : kNegatedCases) {
    for (const std::uint32_t id : kEveryID) {
      EXPECT_EQ(c.question(id), !In(c.answeringYes, id)) << c.name << " of " << Hex(id);
    }
  }
}

// No ID appears in two of these lists, so the order of checks does not change the result. Unlisted
// IDs fall to kOther.
OutputBoardGroup GroupAsListed(std::uint32_t id) {
  if (In({0x10174700, 0x10196500, 0x10266400}, id)) return OutputBoardGroup::kKeyer;
  if (id == 0x10184500) return OutputBoardGroup::kConverter;
  if (id == 0x10280300) return OutputBoardGroup::kBoard10280300;
  if (In({0x10128600, 0x10148300, 0x10152100, 0x10156100, 0x10160100, 0x10160200}, id)) {
    return OutputBoardGroup::kDualLink;
  }
  if (id == 0x10183400) return OutputBoardGroup::kBoard10183400;
  return OutputBoardGroup::kOther;
}

// Only four IDs have a second analog picture, split into two pair groups.
AnalogSecondPicture AnalogAsListed(std::uint32_t id) {
  if (In({0x10174700, 0x10196500}, id)) return AnalogSecondPicture::kKeyerPairs;
  if (In({0x10184500, 0x10266400}, id)) return AnalogSecondPicture::kConverterPairs;
  return AnalogSecondPicture::kNone;
}

// Every unlisted ID, the zero, unknown and no-board IDs among them, answers 3.
std::uint32_t ReferencesAsListed(std::uint32_t id) {
  if (In({0x10174700, 0x10196500, 0x10280300}, id)) return 4;
  if (id == 0x10266400) return 5;
  return 3;
}

// The six lists share no ID, and an ID in none of them, including 0x12345678 and kNoBoardID,
// answers kNothingOffered.
VideoFormatListKind FormatListAsListed(std::uint32_t id) {
  using enum VideoFormatListKind;
  if (In({0x10196500, 0x10266400, 0x10378800, 0x10294700}, id)) return kFullList;
  if (In({0x10182800, 0x10182801, 0x10184500, 0x10352300}, id)) return kShortList;
  if (In({0x00000000, 0x10113800, 0x10113801, 0x10120900, 0x10120901, 0x10133900, 0x10133901,
          0x10148300, 0x10156100, 0x10160100, 0x10160200},
         id)) {
    return kShortListWithoutSD;
  }
  if (id == 0x10174700) return kFrom1080i30;
  if (id == 0x10280300) return kFrom1080p25;
  if (In({0x10111900, 0x10114400, 0x10128600, 0x10133700, 0x10152100, 0x10183400}, id)) {
    return kSDOnly;
  }
  return kNothingOffered;
}

// The four multi-valued columns are compared for each ID against the lists above, labelled by hex
// ID.
TEST(BoardRoles, EveryColumnOfSeveralValuesAnswersAsTheListsDid) {
  for (const std::uint32_t id : kEveryID) {
    EXPECT_EQ(OutputBoardGroupOf(id), GroupAsListed(id)) << Hex(id);
    EXPECT_EQ(AnalogSecondPictureOf(id), AnalogAsListed(id)) << Hex(id);
    EXPECT_EQ(BoardReferenceChoiceCount(id), ReferencesAsListed(id)) << Hex(id);
    EXPECT_EQ(VideoFormatListOf(id), FormatListAsListed(id)) << Hex(id);
  }
}

// A model the code names is the model the name table calls so.
TEST(BoardRoles, EveryNamedModelIsTheBoardOfThatName) {
  using namespace board_model;
  // The expected names keep their trailing space, as the name table returns them.
  const struct {
    std::uint32_t id;
    std::string_view name;
  } cases[] = {{kSelkaX1, "SELKA X1 "}, {kTarsaA1, "TARSA A1 "}, {kTarsaA1LT, "TARSA A1 LT "},
               {kTarsaA2, "TARSA A2 "}, {kTarsaA3, "TARSA A3 "}, {kTarsaB1, "TARSA B1 "},
               {kTarsaC1, "TARSA C1 "}, {kTarsaC2, "TARSA C2 "}, {kTarsaC3, "TARSA C3 "},
               {kTarsaD2, "TARSA D2 "}, {kTarsaD3, "TARSA D3 "}, {kVexoE2, "VEXO E2 "},
               {kVexoF1, "VEXO F1 "},   {kVexoF2, "VEXO F2 "},   {kVexoF4, "VEXO F4 "}};
  // BoardNameForID is compared exactly, so each named constant must map to the ID its name belongs
  // to.
  for (const auto& c : cases) EXPECT_EQ(BoardNameForID(c.id), c.name) << Hex(c.id);
}

}  // namespace
