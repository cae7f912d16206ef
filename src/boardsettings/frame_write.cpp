// Putting frames out: each frame goes by DMA into the output channel's frame that is not on output
// and only then becomes the output frame, so the outputs switch between complete frames (frames 0
// and 1 in turn). Before the transfer the card is brought into the configuration `settings`
// describes; after it the LUT is reloaded and the routing rebuilt.
#include <cstdint>
#include <exception>
#include <limits>
#include <span>
#include <vector>

#include "boardsettings/vexo_card2.h"
#include "cardmodel/capabilities.h"
#include "cardmodel/video_codes.h"

namespace {

constexpr std::string_view kDmaWriteFrameFailed = "DMA Write Frame Failed";

constexpr std::uint32_t kFrameDmaEngine = 7;
constexpr std::uint32_t kBlackFrameBytesPerPixel = 4;
constexpr std::uint32_t kBlackFrameFormatDPX = 7;
constexpr std::uint32_t kBlackFrameFormat = 4;

// RGB range fields: full range sets them, legal range clears them.
constexpr RegisterField kChannel1RangeEnable{1, 0x10000, 16};
constexpr RegisterField kChannel2RangeEnable{5, 0x10000, 16};
constexpr RegisterField kChannel1FullRange{1, 0x1000000, 24};
constexpr RegisterField kChannel2FullRange{5, 0x1000000, 24};
constexpr RegisterField kBoardRangeFields[] = {
    {129, 0x80, 7}, {130, 0x80, 7}, {143, 0x80000000, 31}, {148, 0x80000000, 31}};
constexpr RegisterField kBoardRangeOverrides[] = {{142, 0x80000000, 31}, {147, 0x80000000, 31}};

}  // namespace

bool CVexoCard2::WriteFrame(const std::uint32_t* pixels, std::uint32_t byteCount,
                            std::uint32_t format, std::uint32_t bit10) {
  if (!RequireOpen()) return false;
  if (pixels == nullptr) return true;
  const std::uint32_t channel = identity.outputChannel;
  const bool lutOn = settings.lutEnabled != 0;
  // A LUT that cannot be reloaded would colour the frame with whatever the card holds: refuse the
  // frame before anything is written (lastError says why).
  if (lutOn && !LUTWindowAvailable()) return false;

  // The card's format, and the range and timing that go with it.
  std::uint32_t current = 0;
  if (!GetVideoFormat(current)) current = 0;
  const std::uint32_t wanted = settings.videoFormat.formatCode;
  const std::uint32_t rgbLevel = settings.rgbLevel.value;
  if (current == wanted) {
    ApplyRGBRange(rgbLevel);
  } else {
    SetVideoFormat(wanted, settings.outputFlag != 0);
    ApplyRGBRange(rgbLevel);
    const std::int32_t upper = settings.timingUpper;
    const std::int32_t lower = settings.timingLower;
    SetTimingUpper(upper);
    SetTimingLower(lower);
  }

  if (!lutOn) SetRegister68Or69Bits17to18(channel, 0);
  std::uint32_t bit12 = 0;
  if (GetChannelControlBit12(channel, bit12) && bit12 == 1) SetChannelControlBit12(channel, 0);
  SetChannelMode(channel, 0, /*keepBitfile=*/false);
  SetFrameBufferFormat(channel, format, /*keepBitfile=*/false);

  // The frame that is not on output receives the picture.
  std::uint32_t onOutput = 0;
  if (!GetOutputFrame(channel, onOutput)) onOutput = 0;
  const std::uint32_t target = onOutput == 0 ? 1 : 0;
  // A transfer toward the card only reads the host buffer.
  if (!DmaTransfer(kFrameDmaEngine, /*toHost=*/false, target, const_cast<std::uint32_t*>(pixels), 0,
                   byteCount, /*synchronous=*/true)) {
    return Fail(kDmaWriteFrameFailed);
  }

  SetGlobalBit27(0);
  if (lutOn) {
    SetChannelRegister68Bit(channel, 0);
    SetOutputSelect3(0);
    SetRegister68Or69Bits17to18(channel, 1);
    CopyLUTToCard(std::span<const std::uint8_t, kLutImageBytes>(settings.lutImage, kLutImageBytes));
  } else {
    SetRegister68Or69Bits17to18(channel, 0);
  }
  SetChannelControlBit10(channel, bit10);
  RefreshOutputRouting();
  SetOutputFrame(channel, target);
  return true;
}

bool CVexoCard2::WriteBlackFrame() {
  if (!RequireOpen()) return false;
  const std::uint64_t bytes = std::uint64_t{settings.videoFormat.rasterWidth} *
                              settings.videoFormat.rasterLines * kBlackFrameBytesPerPixel;
  // A raster that no single transfer can carry comes from a damaged record.
  if (bytes > std::numeric_limits<std::uint32_t>::max()) return false;
  std::vector<std::uint32_t> black;
  try {
    black.assign(static_cast<std::size_t>(bytes / kBlackFrameBytesPerPixel), 0);
  } catch (const std::exception&) {
    return false;
  }
  const std::uint32_t format =
      BoardWritesBlackAsDPX(ResolveBoardID(identity.boardID, kPurposeCatalogue))
          ? kBlackFrameFormatDPX
          : kBlackFrameFormat;
  // The black frame is a best effort: the caller has no image to show either way.
  WriteFrame(black.data(), static_cast<std::uint32_t>(bytes), format, 0);
  return true;
}

bool CVexoCard2::ApplyRGBRange(std::uint32_t rgbValue) {
  if (!RequireOpen()) return false;
  const std::uint32_t board = ResolveBoardID(identity.boardID, kPurposeCatalogue);
  const std::uint32_t formatCode = settings.videoFormat.formatCode;
  const std::uint32_t full = rgbValue != 0 ? 1 : 0;
  const bool keyerBoard = BoardHasKeyer(board);
  const bool rangeBoard = BoardHasOutputRangeRegisters(board);

  // Channel 2 carries a picture of its own unless the keyer (or a 2K format) takes it.
  std::uint32_t channel2Picture = 1;
  if (keyerBoard && Is1080pHighRateFormat(formatCode)) {
    SetProgressiveBit(1);
    channel2Picture = 0;
  } else if (keyerBoard) {
    SetProgressiveBit(0);
    channel2Picture = settings.keyerEnabled == 0 ? 1 : 0;
  }
  SetChannel2ControlBit7(channel2Picture);

  if (rangeBoard) {
    const std::uint32_t sd = IsStandardDefinitionFormat(formatCode) ? 1 : 0;
    SetChannelBit30(1, sd);
    SetChannelBit30(2, sd);
  }
  for (const RegisterField& field : {kChannel1RangeEnable, kChannel2RangeEnable}) {
    WriteRegister(field.registerNumber, 1, field.mask, field.shift);
  }
  if (rangeBoard) {
    for (const RegisterField& field : kBoardRangeFields) {
      WriteRegister(field.registerNumber, full, field.mask, field.shift);
    }
  }
  for (const RegisterField& field : {kChannel1FullRange, kChannel2FullRange}) {
    WriteRegister(field.registerNumber, full, field.mask, field.shift);
  }
  if (rangeBoard) {
    for (const RegisterField& field : kBoardRangeOverrides) {
      WriteRegister(field.registerNumber, 0, field.mask, field.shift);
    }
  }
  return true;
}
