// What each board model can do, as pure functions of its board ID (register 50). No register
// access: the tables are data, and unknown IDs give each function's default.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr std::uint32_t kNoBoardID = 0xFFFFFFFFu;

bool BoardAddressesFramesByIndex(std::uint32_t boardID);
bool BoardHasLUT(std::uint32_t boardID);
bool BoardHasTimecodeInputs(std::uint32_t boardID);
bool BoardHasAnalogOutput(std::uint32_t boardID);
bool BoardHasConverter2(std::uint32_t boardID);
bool BoardHasConverter1(std::uint32_t boardID);
bool BoardHasExtendedGeometries(std::uint32_t boardID);
bool BoardHasAudio(std::uint32_t boardID);
bool BoardHasAnalogAudioInput(std::uint32_t boardID);
bool BoardHasSecondInputStatus(std::uint32_t boardID);
bool BoardWaitsAfterRegister128(std::uint32_t boardID);
bool BoardHasMixerRegisters(std::uint32_t boardID);
bool BoardFrameSizeVaries(std::uint32_t boardID);

// Card-memory geometry: bytes per channel area, bytes and count of frames at the base geometry.
std::uint32_t BoardFrameMemorySize(std::uint32_t boardID);
std::uint32_t BoardFrameBytes(std::uint32_t boardID);
std::uint32_t BoardFrameCount(std::uint32_t boardID);
// Frame size and count at a frame geometry (0-17) and frame-buffer format (0-23).
std::uint32_t FrameBytesForFormat(std::uint32_t boardID, std::uint32_t geometry,
                                  std::uint32_t frameBufferFormat);
std::uint32_t FrameCountForFormat(std::uint32_t boardID, std::uint32_t geometry,
                                  std::uint32_t frameBufferFormat);
// How many registers (from 0) a bit-file switch saves and restores; 0 for unknown boards.
std::uint32_t BoardRegisterCount(std::uint32_t boardID);

// ---- the models that code names ----
// A model whose behaviour is its own (its timing table, its bit-files, the catalogues it lends to
// others) is named here, so that every board ID of the code stands in this one place.
namespace board_model {
inline constexpr std::uint32_t kSelkaX1 = 0x10174700;
inline constexpr std::uint32_t kTarsaA1 = 0x10182800;
inline constexpr std::uint32_t kTarsaA1LT = 0x10182801;
inline constexpr std::uint32_t kTarsaA2 = 0x10183400;
inline constexpr std::uint32_t kTarsaA3 = 0x10184500;
inline constexpr std::uint32_t kTarsaB1 = 0x10196500;
inline constexpr std::uint32_t kTarsaC1 = 0x10207701;
inline constexpr std::uint32_t kTarsaC2 = 0x10224000;
inline constexpr std::uint32_t kTarsaC3 = 0x10244100;
inline constexpr std::uint32_t kTarsaD2 = 0x10266400;
inline constexpr std::uint32_t kTarsaD3 = 0x10280300;
inline constexpr std::uint32_t kVexoE2 = 0x10294700;
inline constexpr std::uint32_t kVexoF1 = 0x10327200;
inline constexpr std::uint32_t kVexoF2 = 0x10352300;
inline constexpr std::uint32_t kVexoF4 = 0x10378800;
}  // namespace board_model

// ---- what the driver and the board settings layer ask of a model ----

// Whose catalogues of outputs, converter formats and inputs a board uses. The SDI, converter and
// input catalogues all split the boards the same way.
enum class OutputBoardGroup {
  kKeyer,          // SELKA X1, TARSA B1, TARSA D2
  kConverter,      // TARSA A3
  kBoard10280300,  // TARSA D3: HDMI output, converter on the input side only
  kDualLink,       // the dual-link RAFEL and SELKA boards
  kBoard10183400,  // TARSA A2: SD only, analog inputs
  kOther,
};

// Which run of the video-format sequence a board offers (the catalogue turns it into rows).
enum class VideoFormatListKind {
  kNothingOffered,
  kFullList,
  kShortList,
  kShortListWithoutSD,
  kFrom1080i30,
  kFrom1080p25,
  kSDOnly,
};

// Which second pictures the analog output can carry beside the primary one.
enum class AnalogSecondPicture {
  kNone,
  kKeyerPairs,      // follows the converter or secondary format as the SDI outputs carry it
  kConverterPairs,  // follows the converter or secondary format chosen, and needs its own clock
};

OutputBoardGroup OutputBoardGroupOf(std::uint32_t boardID) noexcept;
VideoFormatListKind VideoFormatListOf(std::uint32_t boardID) noexcept;
AnalogSecondPicture AnalogSecondPictureOf(std::uint32_t boardID) noexcept;
// The board is of the keyer group (OutputBoardGroup::kKeyer): it carries a second picture beside
// the primary one on its SDI outputs.
bool BoardInKeyerGroup(std::uint32_t boardID) noexcept;
// The second connector of the board is HDMI, not SDI.
bool BoardSecondOutputIsHDMI(std::uint32_t boardID) noexcept;
// The board mixes a key over the picture (its channel-2 picture follows the keyer).
bool BoardHasKeyer(std::uint32_t boardID) noexcept;
// The board's range bits sit in the mixer's registers 129, 130, 142, 143, 147 and 148.
bool BoardHasOutputRangeRegisters(std::uint32_t boardID) noexcept;
// The board's black frame is written in the DPX-compatible 10-bit RGB layout.
bool BoardWritesBlackAsDPX(std::uint32_t boardID) noexcept;
// The board's converter can put out a secondary format.
bool BoardHasSecondaryFormat(std::uint32_t boardID) noexcept;
// The board's audio comes embedded in the SDI whatever else it carries.
bool BoardTakesEmbeddedAudio(std::uint32_t boardID) noexcept;
// The board has a second video sync output.
bool BoardHasSecondSyncOutput(std::uint32_t boardID) noexcept;
// How many reference choices the board offers (3: Free Run, External, Input).
std::uint32_t BoardReferenceChoiceCount(std::uint32_t boardID) noexcept;
// The board selects its analog signal through a pair of register 128 fields.
bool BoardSelectsAnalogByPair(std::uint32_t boardID) noexcept;
// The board takes the RGB frame-buffer formats.
bool BoardHasRGBFrameBuffers(std::uint32_t boardID) noexcept;
// The board numbers its first SDI input ("Single Link SDI 1").
bool BoardNumbersFirstInput(std::uint32_t boardID) noexcept;
// The board flips frames of frame-buffer formats 12 and 13 vertically at 1080 and 720 lines.
bool BoardFlipsFormats12And13AtHD(std::uint32_t boardID) noexcept;
// The board flips frames of the SD formats (525, 625) vertically.
bool BoardFlipsSDFrames(std::uint32_t boardID) noexcept;
// The board's second channel has its own memory area, frameBufferMemorySize bytes after the
// first; on every other board both channels share one area.
bool BoardHasSecondChannelArea(std::uint32_t boardID) noexcept;
// The board's bit-file header is read from the configuration flash.
bool BoardHasConfigurationFlash(std::uint32_t boardID) noexcept;
// A new format starts the board at timing offsets 0 on any driver family, as on the local ones
// (the other boards of the remote families start at the middle of their whole-register range).
bool BoardStartsAtZeroTiming(std::uint32_t boardID) noexcept;
// A one-step change of the horizontal timing is written as two steps and one back (every board but
// TARSA C2, which takes any step directly).
bool BoardOvershootsTimingSteps(std::uint32_t boardID) noexcept;

// The board-name table: a model name followed by one blank; "BOARD NOT FOUND " for kNoBoardID;
// empty for an ID the table does not know.
std::string_view BoardNameForID(std::uint32_t boardID);
