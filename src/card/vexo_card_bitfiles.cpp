// Bit-file choice: the boards with more than one FPGA configuration need another one for some
// video formats and converter modes. Also the converter mode itself and the reference source.
#include "card/converter_modes.h"
#include "card/vexo_card.h"
#include "cardmodel/video_codes.h"

namespace {

// Driver register 10100 bit 30: the user has pinned the bit-file; formats never choose one.
constexpr std::uint32_t kBitfilePolicyRegister = 10100;
constexpr std::uint32_t kBitfilePinned = 0x40000000;

constexpr std::uint32_t kReferenceDriverRegister = 10120;
constexpr RegisterField kReferenceSourceField{0, 0x1C00, 10};
// Register 1 bit 15 on the boards whose reference input doubles as the analog one.
constexpr RegisterField kReferenceInputKind{1, 0x8000, 15};

// The TARSA A1 boards carry one bit-file for SD and one for HD.
std::uint32_t SdHdBitfile(std::uint32_t current, std::uint32_t wanted, std::uint32_t forHd,
                          std::uint32_t forSd) {
  if (IsStandardDefinitionFormat(current) && IsHighDefinitionFormat(wanted)) return forHd;
  if (IsHighDefinitionFormat(current) && IsStandardDefinitionFormat(wanted)) return forSd;
  return 0;
}

}  // namespace

std::uint32_t CVexoCard::LoadedBitfile() {
  BitFileInfo info;
  if (!DriverGetBitFileInformation(info, 0)) return 0;
  return info.loadedBitfile;
}

std::uint32_t CVexoCard::BitfileForFormat(std::uint32_t boardIDToUse, std::uint32_t videoFormat) {
  std::uint32_t policy = 0;
  if (!ReadRegister(kBitfilePolicyRegister, policy)) return 0;
  if ((policy & kBitfilePinned) != 0) return 0;

  std::uint32_t current = 0;
  std::uint32_t bitfile = 0;
  switch (boardIDToUse) {
    case board_model::kTarsaA1:
    case board_model::kTarsaA1LT: {
      const bool first = boardIDToUse == board_model::kTarsaA1;
      if (GetVideoFormat(current) && videoFormat != 0 && current != 0)
        bitfile = SdHdBitfile(current, videoFormat, first ? 2 : 16, first ? 1 : 15);
      break;
    }
    case board_model::kTarsaA3: {
      // The HD bit-file comes in a QRez form for channel 1 frames in format 10.
      std::uint32_t channel1Format = 0;
      GetFrameBufferFormat(1, channel1Format);
      const std::uint32_t hdBitfile = channel1Format == 10 ? 13 : 6;
      if (GetVideoFormat(current) && videoFormat != 0) {
        bitfile = SdHdBitfile(current, videoFormat, hdBitfile, 5);
      } else {
        bitfile = IsHighDefinitionFormat(current) ? hdBitfile : 0;
      }
      break;
    }
    default:
      return 0;
  }
  // Loading the bit-file that is already there would only blank the output.
  if (bitfile != 0 && bitfile == LoadedBitfile()) return 0;
  return bitfile;
}

bool CVexoCard::SwitchBitfileForFormat(std::uint32_t videoFormat) {
  const std::uint32_t id = ReadBoardIDRegister();
  const std::uint32_t bitfile = BitfileForFormat(id, videoFormat);
  if (bitfile == 0) return false;
  return SwitchBitfile(id, bitfile);
}

bool CVexoCard::SetConverterMode(std::uint32_t mode) {
  const auto row = ConverterMode(mode);
  if (!row) return false;
  const bool written = WriteField(kConverterSelectionA, row->selectionA) &&
                       WriteField(kConverterSelectionB, row->selectionB) &&
                       WriteField(kConverterFlagA, row->flagA) &&
                       WriteField(kConverterFlagB, row->flagB);
  if (!written) return false;

  const std::uint32_t loaded = LoadedBitfile();
  // A failed bit-file switch leaves the converter set: the mode is still the one asked for.
  switch (ReadBoardIDRegister()) {
    case board_model::kSelkaX1:
      if (row->bitfileOf10174700 == 0) return false;
      if (row->bitfileOf10174700 != loaded)
        SwitchBitfile(board_model::kSelkaX1, row->bitfileOf10174700);
      return true;
    case board_model::kTarsaB1:
      if (row->bitfileOf10196500 != loaded)
        SwitchBitfile(board_model::kTarsaB1, row->bitfileOf10196500);
      return true;
    case board_model::kTarsaC2: {
      // Its bit-files load with the register count of TARSA B1.
      const std::uint32_t bitfile = BitfileOf10224000(row->bitfileOf10196500);
      if (bitfile != loaded) SwitchBitfile(board_model::kTarsaB1, bitfile);
      return true;
    }
    default:
      return true;
  }
}

bool CVexoCard::GetConverterMode(std::uint32_t& mode) {
  std::uint32_t selectionA = 0;
  std::uint32_t selectionB = 0;
  if (!ReadField(kConverterSelectionA, selectionA) || !ReadField(kConverterSelectionB, selectionB))
    return false;
  const auto found = ConverterModeFromSelections(selectionA, selectionB);
  if (!found) return false;
  mode = *found;
  return true;
}

bool CVexoCard::SetReferenceSource(std::uint32_t source, bool viaDriver) {
  if (viaDriver) {
    const std::uint32_t driverValue = source == 0 ? 1 : source == 3 ? 0 : 2;
    return WriteRegister(kReferenceDriverRegister, driverValue);
  }
  // These boards take a second input as the reference only while it is of the first input's kind.
  if (boardID == board_model::kTarsaA2 || boardID == board_model::kTarsaA3 ||
      boardID == board_model::kTarsaC1) {
    std::uint32_t inputKind = 0;
    if (source == 2 && ReadField(kReferenceInputKind, inputKind) && inputKind == 1) source = 1;
  }
  return WriteField(kReferenceSourceField, source);
}
