// Capability tables keyed on the board ID that register 50 reports. Each function has exactly one
// table; an ID the table does not list gets that function's default.
#include "cardmodel/capabilities.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "cardmodel/frame_buffer_formats.h"
#include "cardmodel/video_codes.h"

namespace {

using IdList = std::span<const std::uint32_t>;

// Linear search of the whole span, so cost grows with the table length. An empty span, or an ID it
// does not hold, gives false.
constexpr bool Lists(IdList ids, std::uint32_t boardID) {
  return std::find(ids.begin(), ids.end(), boardID) != ids.end();
}

// A yes/no capability: the listed IDs answer `listed`, every other ID the opposite.
struct FlagTable {
  // The answer given to an ID that appears in ids. An ID that is not listed, including kNoBoardID
  // and any unknown ID, gets the opposite answer.
  bool listed;
  IdList ids;
  // With listed true, only the listed boards answer yes. With listed false, the list names the
  // exceptions: kHasAudio answers false for 0x10128600 and true for every other ID, including IDs
  // no table knows.
  constexpr bool For(std::uint32_t boardID) const { return Lists(ids, boardID) ? listed : !listed; }
};

// A numeric property: groups of IDs sharing one value; unlisted IDs answer 0.
struct ValueGroup {
  // The answer shared by every ID in this group.
  std::uint32_t value;
  // IDs are not checked for uniqueness across groups. An ID placed in two groups takes the value
  // of whichever group comes first in the array.
  IdList ids;
};

// Walks the groups in array order and returns the value of the first group that lists the ID. If
// no group lists it, the answer is 0, which callers see as "unknown board".
template <std::size_t N>
constexpr std::uint32_t ValueFor(const std::array<ValueGroup, N>& groups, std::uint32_t boardID) {
  for (const ValueGroup& group : groups) {
    if (Lists(group.ids, boardID)) return group.value;
  }
  // Reached for unlisted IDs, such as kNoBoardID. FrameCountForFormat and FrameBytesForFormat then
  // work from 0, so every derived size or count is 0 too.
  return 0;
}

// ---- yes/no capabilities ----

constexpr std::uint32_t kFramesByIndexIDs[] = {
    0x10111900, 0x10120900, 0x10133700, 0x10133900, 0x10133901, 0x10148300, 0x10152100,
    0x10156100, 0x10174700, 0x10182800, 0x10182801, 0x10183400, 0x10184500, 0x10196500,
    0x10203000, 0x10212300, 0x10212304, 0x10244800, 0x10266400, 0x10280300, 0x10293000,
    0x10294700, 0x10294900, 0x10322950, 0x10352300, 0x10378800};
// Yes only for the listed IDs; every other board, known or not, answers no.
constexpr FlagTable kAddressesFramesByIndex{true, kFramesByIndexIDs};

constexpr std::uint32_t kLUTIDs[] = {0x10113800, 0x10113801, 0x10120900, 0x10120901, 0x10133900,
                                     0x10133901, 0x10148300, 0x10160100, 0x10174700, 0x10184500,
                                     0x10196500, 0x10203000, 0x10207701, 0x10212300, 0x10212304,
                                     0x10266400, 0x10294700, 0x10322950, 0x10352300, 0x10378800};
// Yes only for the twenty listed IDs.
constexpr FlagTable kHasLUT{true, kLUTIDs};

constexpr std::uint32_t kNoTimecodeInputIDs[] = {0x10183400};
// An exception list: only 0x10183400 answers no, and any other ID, unknown ones included, answers
// yes.
constexpr FlagTable kHasTimecodeInputs{false, kNoTimecodeInputIDs};

constexpr std::uint32_t kAnalogOutputIDs[] = {
    0x10174700, 0x10183400, 0x10184500, 0x10196500, 0x10203000, 0x10207701, 0x10224000,
    0x10266400, 0x10280300, 0x10294700, 0x10322950, 0x10352300, 0x10378800};
// Yes only for the thirteen listed IDs.
constexpr FlagTable kHasAnalogOutput{true, kAnalogOutputIDs};

constexpr std::uint32_t kConverter2IDs[] = {0x10174700, 0x10196500, 0x10203000, 0x10207701,
                                            0x10224000, 0x10266400, 0x10294700, 0x10378800};
// Yes only for the listed IDs.
constexpr FlagTable kHasConverter2{true, kConverter2IDs};

constexpr std::uint32_t kConverter1IDs[] = {0x10174700, 0x10184500, 0x10196500, 0x10203000,
                                            0x10207701, 0x10224000, 0x10266400, 0x10280300,
                                            0x10294700, 0x10352300, 0x10378800};
// Yes only for the listed IDs.
constexpr FlagTable kHasConverter1{true, kConverter1IDs};

// A single board answers yes here.
constexpr std::uint32_t kExtendedGeometryIDs[] = {0x10322950};
constexpr FlagTable kHasExtendedGeometries{true, kExtendedGeometryIDs};

constexpr std::uint32_t kNoAudioIDs[] = {0x10128600, 0x10152100, 0x10156100, 0x10160200};
// An exception list: the four listed boards answer no and every other ID answers yes.
constexpr FlagTable kHasAudio{false, kNoAudioIDs};

constexpr std::uint32_t kAnalogAudioInputIDs[] = {0x10183400, 0x10184500, 0x10203000, 0x10207701,
                                                  0x10224000, 0x10266400, 0x10280300, 0x10294700,
                                                  0x10322950, 0x10352300, 0x10378800};
// Yes only for the listed IDs.
constexpr FlagTable kHasAnalogAudioInput{true, kAnalogAudioInputIDs};

constexpr std::uint32_t kSecondInputStatusIDs[] = {0x10266400, 0x10293000, 0x10294700,
                                                   0x10294900, 0x10322950, 0x10378800};
// Yes only for the listed IDs.
constexpr FlagTable kHasSecondInputStatus{true, kSecondInputStatusIDs};

constexpr std::uint32_t kWaitsAfterRegister128IDs[] = {0x10183400, 0x10184500, 0x10207701};
// Yes only for the three listed boards.
constexpr FlagTable kWaitsAfterRegister128{true, kWaitsAfterRegister128IDs};

constexpr std::uint32_t kMixerRegisterIDs[] = {
    0x10174700, 0x10196500, 0x10207701, 0x10212300, 0x10212304, 0x10224000, 0x10244800, 0x10266400,
    0x10280300, 0x10293000, 0x10294700, 0x10294900, 0x10322950, 0x10352300, 0x10378800};
// Yes only for the listed IDs.
constexpr FlagTable kHasMixerRegisters{true, kMixerRegisterIDs};

constexpr std::uint32_t kFrameSizeVariesIDs[] = {
    0x10182800, 0x10182801, 0x10184500, 0x10196500, 0x10212300, 0x10212304, 0x10244800, 0x10266400,
    0x10280300, 0x10293000, 0x10294700, 0x10294900, 0x10322950, 0x10352300, 0x10378800};
// Yes only for the listed IDs.
constexpr FlagTable kFrameSizeVaries{true, kFrameSizeVariesIDs};

// ---- card-memory geometry ----

constexpr std::uint32_t kMemory8MiB[] = {0x10111900, 0x10114400, 0x10128600,
                                         0x10133700, 0x10152100, 0x10183400};
// The larger channel area, 0x2000000 bytes (32 MiB); the 8 MiB list above holds the smaller
// boards.
constexpr std::uint32_t kMemory32MiB[] = {
    0x00000000, 0x10113800, 0x10113801, 0x10120900, 0x10120901, 0x10133900, 0x10133901,
    0x10148300, 0x10156100, 0x10160100, 0x10160200, 0x10174700, 0x10182800, 0x10182801,
    0x10184500, 0x10196500, 0x10203000, 0x10244800, 0x10266400, 0x10293000, 0x10294700,
    0x10294900, 0x10322950, 0x10352300, 0x10378800};
// The 8 MiB group is searched first, but the two lists share no ID, so their order does not change
// any answer.
constexpr std::array kFrameMemorySize{ValueGroup{0x800000, kMemory8MiB},
                                      ValueGroup{0x2000000, kMemory32MiB}};

// Two boards whose base frame is 0x120000 bytes, smaller than the 2 MiB group.
constexpr std::uint32_t kFrameBytesSD[] = {0x10244100, 0x10327200};
constexpr std::uint32_t kFrameBytes2MiB[] = {0x10111900, 0x10114400, 0x10128600, 0x10133700,
                                             0x10152100, 0x10183400, 0x10224000};
// These boards have a base frame of 0x800000 bytes (8 MiB). FrameBytesForFormat scales this value
// by geometry and format.
constexpr std::uint32_t kFrameBytes8MiB[] = {
    0x00000000, 0x10113800, 0x10113801, 0x10120900, 0x10120901, 0x10133900, 0x10133901,
    0x10148300, 0x10156100, 0x10160100, 0x10160200, 0x10174700, 0x10182800, 0x10182801,
    0x10184500, 0x10196500, 0x10203000, 0x10212300, 0x10212304, 0x10244800, 0x10266400,
    0x10280300, 0x10293000, 0x10294700, 0x10294900, 0x10322950, 0x10352300, 0x10378800};
// Base frame sizes of 0x120000, 0x200000 and 0x800000 bytes. An ID in none of the three answers 0.
constexpr std::array kFrameBytes{ValueGroup{0x120000, kFrameBytesSD},
                                 ValueGroup{0x200000, kFrameBytes2MiB},
                                 ValueGroup{0x800000, kFrameBytes8MiB}};

// Three single-ID groups here and below (8, 24, 99 frames).
constexpr std::uint32_t kFrames8[] = {0x00000000};
constexpr std::uint32_t kFrames16[] = {0x10174700, 0x10184500, 0x10212300,
                                       0x10224000, 0x10280300, 0x10352300};
constexpr std::uint32_t kFrames24[] = {0x10378800};
constexpr std::uint32_t kFrames32[] = {0x10113800, 0x10113801, 0x10120900, 0x10120901, 0x10133900,
                                       0x10133901, 0x10148300, 0x10156100, 0x10160100, 0x10160200,
                                       0x10182800, 0x10182801, 0x10183400, 0x10196500, 0x10203000,
                                       0x10212304, 0x10244100, 0x10244800, 0x10266400, 0x10294900};
constexpr std::uint32_t kFrames56[] = {0x10294700};
constexpr std::uint32_t kFrames64[] = {0x10111900, 0x10114400, 0x10128600, 0x10133700,
                                       0x10152100, 0x10293000, 0x10322950};
constexpr std::uint32_t kFrames99[] = {0x10327200};
// The base frame count. FrameCountForFormat halves it or divides it by slot counts; 0x10207701 and
// 0x10224000's peers that are missing here answer 0.
constexpr std::array kFrameCount{ValueGroup{8, kFrames8},   ValueGroup{16, kFrames16},
                                 ValueGroup{24, kFrames24}, ValueGroup{32, kFrames32},
                                 ValueGroup{56, kFrames56}, ValueGroup{64, kFrames64},
                                 ValueGroup{99, kFrames99}};

// ---- registers saved across a bit-file switch ----

constexpr std::uint32_t kRegs63[] = {0x00000000, 0x10111900, 0x10114400,
                                     0x10128600, 0x10133700, 0x10152100};
// Boards that save registers 0 through 79 across a bit-file switch.
constexpr std::uint32_t kRegs80[] = {0x10113800, 0x10113801, 0x10120900, 0x10120901,
                                     0x10133900, 0x10133901, 0x10148300, 0x10156100,
                                     0x10160100, 0x10160200, 0x10182800, 0x10182801};
constexpr std::uint32_t kRegs151[] = {0x10183400, 0x10184500, 0x10203000, 0x10212300, 0x10244800};
constexpr std::uint32_t kRegs170[] = {0x10212304};
constexpr std::uint32_t kRegs235[] = {0x10266400, 0x10280300, 0x10352300, 0x10378800};
constexpr std::uint32_t kRegs237[] = {0x10174700, 0x10196500};
constexpr std::uint32_t kRegs251[] = {0x10294900};
constexpr std::uint32_t kRegs255[] = {0x10207701, 0x10244100, 0x10293000,
                                      0x10294700, 0x10327200, 0x10355900};
constexpr std::uint32_t kRegs309[] = {0x10322950};
constexpr std::uint32_t kRegs2624[] = {0x10224000};
// The count of registers from 0 that a bit-file switch saves. For example, 0x10224000 saves 2624
// and an unknown ID saves none.
constexpr std::array kRegisterCount{ValueGroup{63, kRegs63},   ValueGroup{80, kRegs80},
                                    ValueGroup{151, kRegs151}, ValueGroup{170, kRegs170},
                                    ValueGroup{235, kRegs235}, ValueGroup{237, kRegs237},
                                    ValueGroup{251, kRegs251}, ValueGroup{255, kRegs255},
                                    ValueGroup{309, kRegs309}, ValueGroup{2624, kRegs2624}};

// ---- frame size and count by geometry and frame-buffer format ----

// Boards whose frame doubles only in the 2K geometry (10).
constexpr std::uint32_t kDoubleIn2KIDs[] = {0x10182800, 0x10182801, 0x10184500};
// Boards whose frame doubles in every high-definition geometry (8, 10, 11, 12, 13).
constexpr std::uint32_t kDoubleInHDIDs[] = {0x10196500, 0x10212300, 0x10212304, 0x10244800,
                                            0x10266400, 0x10280300, 0x10293000, 0x10294900,
                                            0x10352300, 0x10378800};
// Boards that also carry the quad geometries (16, 17) and the deep formats.
constexpr std::uint32_t kQuadIDs[] = {0x10294700, 0x10322950};
// Boards that cannot hold a 2K frame at all.
constexpr std::uint32_t kNo2KFramesIDs[] = {0x10182800, 0x10182801, 0x10184500, 0x10244100,
                                            0x10327200};
// A board whose frame count at any geometry and format is 0.
constexpr std::uint32_t kNoFramesIDs[] = {0x10207701};

// Integer division. A format that takes two frames halves the count, rounding down: 99 frames
// gives 49, 32 gives 16. Other formats keep the count unchanged.
std::uint32_t DefaultFrameCount(std::uint32_t frames, std::uint32_t format) {
  return frames / (FrameBufferFormatFactsOf(format).takesTwoFrames ? 2u : 1u);
}

}  // namespace

// Same answer as kAddressesFramesByIndex.For: yes only for the listed boards.
bool BoardAddressesFramesByIndex(std::uint32_t boardID) {
  return kAddressesFramesByIndex.For(boardID);
}
bool BoardHasLUT(std::uint32_t boardID) { return kHasLUT.For(boardID); }
bool BoardHasTimecodeInputs(std::uint32_t boardID) { return kHasTimecodeInputs.For(boardID); }
bool BoardHasAnalogOutput(std::uint32_t boardID) { return kHasAnalogOutput.For(boardID); }
bool BoardHasConverter2(std::uint32_t boardID) { return kHasConverter2.For(boardID); }
bool BoardHasConverter1(std::uint32_t boardID) { return kHasConverter1.For(boardID); }
bool BoardHasExtendedGeometries(std::uint32_t boardID) {
  return kHasExtendedGeometries.For(boardID);
}
bool BoardHasAudio(std::uint32_t boardID) { return kHasAudio.For(boardID); }
bool BoardHasAnalogAudioInput(std::uint32_t boardID) { return kHasAnalogAudioInput.For(boardID); }
bool BoardHasSecondInputStatus(std::uint32_t boardID) { return kHasSecondInputStatus.For(boardID); }
bool BoardWaitsAfterRegister128(std::uint32_t boardID) {
  return kWaitsAfterRegister128.For(boardID);
}
bool BoardHasMixerRegisters(std::uint32_t boardID) { return kHasMixerRegisters.For(boardID); }
bool BoardFrameSizeVaries(std::uint32_t boardID) { return kFrameSizeVaries.For(boardID); }

// The per-channel area size. On boards where BoardHasSecondChannelArea is true, the second
// channel's area follows this many bytes after the first.
std::uint32_t BoardFrameMemorySize(std::uint32_t boardID) {
  return ValueFor(kFrameMemorySize, boardID);
}
// Base size of one frame; 0 for an unknown board.
std::uint32_t BoardFrameBytes(std::uint32_t boardID) { return ValueFor(kFrameBytes, boardID); }
std::uint32_t BoardFrameCount(std::uint32_t boardID) { return ValueFor(kFrameCount, boardID); }
std::uint32_t BoardRegisterCount(std::uint32_t boardID) {
  return ValueFor(kRegisterCount, boardID);
}

// The checks run in order, and a board takes the first list that holds it. The three board lists
// share no ID, so each board has exactly one rule. Boards in none of them keep BoardFrameBytes
// whatever the geometry and format.
std::uint32_t FrameBytesForFormat(std::uint32_t boardID, std::uint32_t geometry,
                                  std::uint32_t frameBufferFormat) {
  const std::uint32_t bytes = BoardFrameBytes(boardID);
  // Only the wide geometry doubles here. TARSA A1 (0x10182800) has 0x800000 base bytes, so it
  // gives 0x1000000 at kGeometryWide and 0x800000 at any other geometry.
  if (Lists(kDoubleIn2KIDs, boardID)) return geometry == kGeometryWide ? 2 * bytes : bytes;
  // Any geometry IsHDGeometry accepts doubles the base. TARSA B1 gives 0x1000000 at HD geometries
  // and 0x800000 at SD.
  if (Lists(kDoubleInHDIDs, boardID)) return IsHDGeometry(geometry) ? 2 * bytes : bytes;
  if (Lists(kQuadIDs, boardID)) {
    // On the quad boards the frame-buffer format, not only the geometry, decides the multiplier.
    // It gives the number of base-sized slots one frame fills.
    const QuadBoardSlots slots = FrameBufferFormatFactsOf(frameBufferFormat).quadBoardSlots;
    // Geometry 0 uses the standard-definition slot count, so a format using 2 slots there gives 2
    // × bytes.
    if (geometry == 0) return slots.standardDefinition * bytes;
    if (IsHDGeometry(geometry)) return slots.highDefinition * bytes;
    if (geometry == kGeometryExtendedFromZero) return slots.quad * bytes;
    if (geometry == kGeometryExtendedFromWide) return slots.quadTall * bytes;
    // Geometries outside the four cases above keep the base size on quad boards.
    return bytes;
  }
  return bytes;
}

// As with the byte sizes, checks run in list order and the first match decides. Only
// kDoubleInHDIDs also appears in FrameBytesForFormat, so the two functions stay consistent for
// those boards: twice the bytes, half the frames.
std::uint32_t FrameCountForFormat(std::uint32_t boardID, std::uint32_t geometry,
                                  std::uint32_t frameBufferFormat) {
  const std::uint32_t frames = BoardFrameCount(boardID);
  const std::uint32_t f = frameBufferFormat;
  if (Lists(kNo2KFramesIDs, boardID)) {
    // These boards offer no frames at the wide geometry. Elsewhere they apply the format halving:
    // 0x10244100 with 32 frames gives 16 for a two-frame format, 32 otherwise, and 0 at
    // kGeometryWide.
    return geometry == kGeometryWide ? 0 : DefaultFrameCount(frames, f);
  }
  if (Lists(kDoubleInHDIDs, boardID)) {
    // This reads as (takesTwoFrames || IsHDGeometry) ? frames / 2 : frames. A two-frame format and
    // an HD geometry together still only halve once: TARSA B1 gives 16 of its 32.
    return FrameBufferFormatFactsOf(f).takesTwoFrames || IsHDGeometry(geometry) ? frames / 2
                                                                                : frames;
  }
  // Returns 0 whatever the geometry or format.
  if (Lists(kNoFramesIDs, boardID)) return 0;
  if (Lists(kQuadIDs, boardID)) {
    // The frame memory is shared out in the slots a frame takes at the base geometries.
    const QuadBoardSlots slots = FrameBufferFormatFactsOf(f).quadBoardSlots;
    // Frames divide by the slots a frame takes, rounding down. For example, VEXO E2's 56 frames
    // with a slot count of 3 give 18.
    if (geometry == 0) return frames / slots.standardDefinition;
    if (IsHDGeometry(geometry)) return frames / slots.highDefinition;
    // The quad and other geometries fall back to format halving here. FrameBytesForFormat, by
    // contrast, multiplies by the quad slot counts, so bytes × count is not held constant at those
    // geometries.
    return DefaultFrameCount(frames, f);
  }
  return DefaultFrameCount(frames, f);
}

// ---- what the driver and the board settings layer ask of a model ----

namespace {

using namespace board_model;

// Boards whose second channel has its own memory area.
constexpr std::uint32_t kSecondChannelAreaIDs[] = {0x00000000, 0x10113800, 0x10113801, 0x10114400,
                                                   0x10128600, 0x10160100, 0x10160200};
// Yes only for the listed boards; every other board shares one area for both channels.
constexpr FlagTable kHasSecondChannelArea{true, kSecondChannelAreaIDs};

constexpr std::uint32_t kConfigurationFlashIDs[] = {0x10244800, 0x10266400, 0x10280300,
                                                    0x10293000, 0x10294700, 0x10294900,
                                                    0x10322950, 0x10352300, 0x10378800};
// Yes only for the nine listed boards.
constexpr FlagTable kHasConfigurationFlash{true, kConfigurationFlashIDs};

// The boards with timing tables of their own in the local driver families.
constexpr std::uint32_t kZeroTimingIDs[] = {kTarsaA1, kTarsaA1LT, kTarsaA2, kTarsaA3};
// Uses the board_model names, so these IDs follow the constants in capabilities.h.
constexpr FlagTable kStartsAtZeroTiming{true, kZeroTimingIDs};

constexpr std::uint32_t kNoTimingOvershootIDs[] = {kTarsaC2};
// An exception list: TARSA C2 answers no, and every other ID, including unknown ones, answers yes.
constexpr FlagTable kOvershootsTimingSteps{false, kNoTimingOvershootIDs};

// Pairs one board ID with the run of the video-format sequence that board offers.
struct VideoFormatListRow {
  std::uint32_t boardID;
  VideoFormatListKind list;
};
using enum VideoFormatListKind;
// Searched front to back, and the first row with the ID wins; each ID appears once. An ID missing
// here answers kNothingOffered.
constexpr VideoFormatListRow kVideoFormatLists[] = {
    {0x10196500, kFullList},
    {0x10266400, kFullList},
    {0x10378800, kFullList},
    {0x10294700, kFullList},
    {0x10182800, kShortList},
    {0x10182801, kShortList},
    {0x10184500, kShortList},
    {0x10352300, kShortList},
    {0x00000000, kShortListWithoutSD},
    {0x10113800, kShortListWithoutSD},
    {0x10113801, kShortListWithoutSD},
    {0x10120900, kShortListWithoutSD},
    {0x10120901, kShortListWithoutSD},
    {0x10133900, kShortListWithoutSD},
    {0x10133901, kShortListWithoutSD},
    {0x10148300, kShortListWithoutSD},
    {0x10156100, kShortListWithoutSD},
    {0x10160100, kShortListWithoutSD},
    {0x10160200, kShortListWithoutSD},
    {0x10174700, kFrom1080i30},
    {0x10280300, kFrom1080p25},
    {0x10111900, kSDOnly},
    {0x10114400, kSDOnly},
    {0x10128600, kSDOnly},
    {0x10133700, kSDOnly},
    {0x10152100, kSDOnly},
    {0x10183400, kSDOnly},
};

// One row per model the board settings layer treats apart; a board without a row answers each
// column's default.
struct BoardRoleRow {
  // kDefaultRole carries kNoBoardID, but RoleOf compares only kBoardRoles rows, so the default row
  // is never found by ID.
  std::uint32_t boardID = kNoBoardID;
  OutputBoardGroup outputGroup = OutputBoardGroup::kOther;
  AnalogSecondPicture analogSecondPicture = AnalogSecondPicture::kNone;
  // Without a row a board offers three reference choices; the rows below raise this to 4 or 5.
  std::uint32_t referenceChoices = 3;
  bool secondOutputIsHDMI = false;
  bool keyer = false;
  bool outputRangeRegisters = false;
  bool blackAsDPX = false;
  bool secondaryFormat = false;
  bool embeddedAudio = false;
  bool secondSyncOutput = false;
  bool analogByPair = false;
  // True unless a row says otherwise: only TARSA D3 and 0x10244800 turn it off.
  bool rgbFrameBuffers = true;
  bool numbersFirstInput = false;
  // True by default; TARSA D2 and TARSA A3 turn it off.
  bool flipsFormats12And13AtHD = true;
  bool flipsSDFrames = false;
};

// Designated initializers must follow the member order of BoardRoleRow. Every member a row leaves
// out keeps the default written in BoardRoleRow, so a row such as kVexoF2's changes analogByPair
// alone.
constexpr BoardRoleRow kBoardRoles[] = {
    {.boardID = kSelkaX1,
     .outputGroup = OutputBoardGroup::kKeyer,
     .analogSecondPicture = AnalogSecondPicture::kKeyerPairs,
     .referenceChoices = 4,
     .outputRangeRegisters = true,
     .blackAsDPX = true,
     .secondaryFormat = true,
     .embeddedAudio = true,
     .secondSyncOutput = true,
     .numbersFirstInput = true},
    {.boardID = kTarsaB1,
     .outputGroup = OutputBoardGroup::kKeyer,
     .analogSecondPicture = AnalogSecondPicture::kKeyerPairs,
     .referenceChoices = 4,
     .keyer = true,
     .outputRangeRegisters = true,
     .secondaryFormat = true,
     .embeddedAudio = true,
     .secondSyncOutput = true,
     .numbersFirstInput = true,
     .flipsSDFrames = true},
    {.boardID = kTarsaD2,
     .outputGroup = OutputBoardGroup::kKeyer,
     .analogSecondPicture = AnalogSecondPicture::kConverterPairs,
     .referenceChoices = 5,
     .secondOutputIsHDMI = true,
     .keyer = true,
     .outputRangeRegisters = true,
     .secondaryFormat = true,
     .embeddedAudio = true,
     .secondSyncOutput = true,
     .analogByPair = true,
     .flipsFormats12And13AtHD = false,
     .flipsSDFrames = true},
    {.boardID = kTarsaA3,
     .outputGroup = OutputBoardGroup::kConverter,
     .analogSecondPicture = AnalogSecondPicture::kConverterPairs,
     .secondaryFormat = true,
     .embeddedAudio = true,
     .secondSyncOutput = true,
     .flipsFormats12And13AtHD = false},
    {.boardID = kTarsaD3,
     .outputGroup = OutputBoardGroup::kBoard10280300,
     .referenceChoices = 4,
     .secondOutputIsHDMI = true,
     .secondaryFormat = true,
     .embeddedAudio = true,
     .analogByPair = true,
     .rgbFrameBuffers = false},
    {.boardID = kTarsaA2, .outputGroup = OutputBoardGroup::kBoard10183400, .embeddedAudio = true},
    {.boardID = kVexoF2, .analogByPair = true},
    {.boardID = 0x10244800, .rgbFrameBuffers = false},
    {.boardID = 0x10128600, .outputGroup = OutputBoardGroup::kDualLink},
    {.boardID = 0x10148300, .outputGroup = OutputBoardGroup::kDualLink},
    {.boardID = 0x10152100, .outputGroup = OutputBoardGroup::kDualLink},
    {.boardID = 0x10156100, .outputGroup = OutputBoardGroup::kDualLink},
    {.boardID = 0x10160100, .outputGroup = OutputBoardGroup::kDualLink},
    {.boardID = 0x10160200, .outputGroup = OutputBoardGroup::kDualLink},
};

// The answer for any board without a row in kBoardRoles.
constexpr BoardRoleRow kDefaultRole{};

// Returns a reference into constexpr static storage, so it stays valid for the program's life. A
// linear scan where the first matching row wins.
constexpr const BoardRoleRow& RoleOf(std::uint32_t boardID) {
  for (const BoardRoleRow& row : kBoardRoles) {
    if (row.boardID == boardID) return row;
  }
  return kDefaultRole;
}

}  // namespace

bool BoardHasSecondChannelArea(std::uint32_t boardID) noexcept {
  return kHasSecondChannelArea.For(boardID);
}
bool BoardHasConfigurationFlash(std::uint32_t boardID) noexcept {
  return kHasConfigurationFlash.For(boardID);
}
bool BoardStartsAtZeroTiming(std::uint32_t boardID) noexcept {
  return kStartsAtZeroTiming.For(boardID);
}
bool BoardOvershootsTimingSteps(std::uint32_t boardID) noexcept {
  return kOvershootsTimingSteps.For(boardID);
}

// Linear scan of kVideoFormatLists.
VideoFormatListKind VideoFormatListOf(std::uint32_t boardID) noexcept {
  for (const VideoFormatListRow& row : kVideoFormatLists) {
    if (row.boardID == boardID) return row.list;
  }
  // Unknown IDs, kNoBoardID among them, offer no video formats.
  return VideoFormatListKind::kNothingOffered;
}

// Boards without a role row, and the 0x10244800 and kVexoF2 rows that leave outputGroup out,
// answer kOther.
OutputBoardGroup OutputBoardGroupOf(std::uint32_t boardID) noexcept {
  return RoleOf(boardID).outputGroup;
}
// Derived from the output group rather than its own column. It is true for SELKA X1, TARSA B1 and
// TARSA D2, even though SELKA X1's keyer column is false.
bool BoardInKeyerGroup(std::uint32_t boardID) noexcept {
  return OutputBoardGroupOf(boardID) == OutputBoardGroup::kKeyer;
}
AnalogSecondPicture AnalogSecondPictureOf(std::uint32_t boardID) noexcept {
  return RoleOf(boardID).analogSecondPicture;
}
bool BoardSecondOutputIsHDMI(std::uint32_t boardID) noexcept {
  return RoleOf(boardID).secondOutputIsHDMI;
}
bool BoardHasKeyer(std::uint32_t boardID) noexcept { return RoleOf(boardID).keyer; }
bool BoardHasOutputRangeRegisters(std::uint32_t boardID) noexcept {
  return RoleOf(boardID).outputRangeRegisters;
}
bool BoardWritesBlackAsDPX(std::uint32_t boardID) noexcept { return RoleOf(boardID).blackAsDPX; }
bool BoardHasSecondaryFormat(std::uint32_t boardID) noexcept {
  return RoleOf(boardID).secondaryFormat;
}
bool BoardTakesEmbeddedAudio(std::uint32_t boardID) noexcept {
  return RoleOf(boardID).embeddedAudio;
}
bool BoardHasSecondSyncOutput(std::uint32_t boardID) noexcept {
  return RoleOf(boardID).secondSyncOutput;
}
// 3 unless the board's row sets another count.
std::uint32_t BoardReferenceChoiceCount(std::uint32_t boardID) noexcept {
  return RoleOf(boardID).referenceChoices;
}
bool BoardSelectsAnalogByPair(std::uint32_t boardID) noexcept {
  return RoleOf(boardID).analogByPair;
}
bool BoardHasRGBFrameBuffers(std::uint32_t boardID) noexcept {
  return RoleOf(boardID).rgbFrameBuffers;
}
bool BoardNumbersFirstInput(std::uint32_t boardID) noexcept {
  return RoleOf(boardID).numbersFirstInput;
}
bool BoardFlipsFormats12And13AtHD(std::uint32_t boardID) noexcept {
  return RoleOf(boardID).flipsFormats12And13AtHD;
}
bool BoardFlipsSDFrames(std::uint32_t boardID) noexcept { return RoleOf(boardID).flipsSDFrames; }

// ---- board names ----

namespace {

// One entry of the name table; name holds the model name with its trailing blank.
struct BoardNameRow {
  std::uint32_t boardID;
  std::string_view name;
};

// Our own model names, one blank behind each. Two IDs are one model with two bit-file builds.
constexpr std::array<BoardNameRow, 40> kBoardNames{{
    {0x00000000, "TARSA PROTO "},     {0x10111900, "RAFEL A1 "},     {0x10113800, "RAFEL A2 "},
    {0x10113801, "RAFEL A2 LT "},     {0x10114400, "RAFEL A3 "},     {0x10120900, "RAFEL B1 "},
    {0x10120901, "RAFEL B1 LT "},     {0x10128600, "RAFEL B2 "},     {0x10133700, "SELKA A1 "},
    {0x10133900, "SELKA A2 "},        {0x10133901, "SELKA A2 LT "},  {0x10148300, "SELKA A3 "},
    {0x10152100, "SELKA B1 "},        {0x10156100, "SELKA B2 "},     {0x10160100, "SELKA B3 "},
    {0x10160200, "SELKA B4 "},        {0x10174700, "SELKA X1 "},     {0x10182800, "TARSA A1 "},
    {0x10182801, "TARSA A1 LT "},     {0x10183400, "TARSA A2 "},     {0x10184500, "TARSA A3 "},
    {0x10196500, "TARSA B1 "},        {0x10203000, "TARSA B2 "},     {0x10212300, "TARSA B2 "},
    {0x10207701, "TARSA C1 "},        {0x10212304, "TARSA B2 HD "},  {0x10224000, "TARSA C2 "},
    {0x10244100, "TARSA C3 "},        {0x10244800, "TARSA D1 "},     {0x10266400, "TARSA D2 "},
    {0x10280300, "TARSA D3 "},        {0x10293000, "VEXO E1 "},      {0x10294700, "VEXO E2 "},
    {0x10294900, "VEXO E3 "},         {0x10322950, "VEXO E4 QUAD "}, {0x10327200, "VEXO F1 "},
    {0x10352300, "VEXO F2 "},         {0x10355900, "VEXO F3 "},      {0x10378800, "VEXO F4 "},
    {kNoBoardID, "BOARD NOT FOUND "},
}};

}  // namespace

// Returns the first row with the ID. 0x10203000 and 0x10212300 both give "TARSA B2 ", and
// kNoBoardID gives the "BOARD NOT FOUND " row.
std::string_view BoardNameForID(std::uint32_t boardID) {
  for (const BoardNameRow& row : kBoardNames) {
    if (row.boardID == boardID) return row.name;
  }
  // An ID missing from the table gets an empty view, which is distinct from the kNoBoardID text.
  return {};
}
