// A card output's life: opening its board with the stored record and LUT, starting and stopping,
// putting frames out, the lock of its own, and what the frame path asks of it for each frame.
#include "card_output.h"

#include <cstring>
#include <string>
#include <vector>

#include "board_ownership.h"
#include "card/board_info.h"
#include "card/raster_geometry.h"
#include "card/video_format_table.h"
#include "cardmodel/capabilities.h"
#include "cpu_dispatch.h"
#include "driver/board_types.h"
#include "driver/interrupt_kinds.h"
#include "written_formats.h"

namespace {

// Frame geometry 10: lines of 2048 pixels.
constexpr std::uint32_t kWideFrameGeometry = 10;

// The board settings layer runs the board for an application (not for a tool).
constexpr std::uint32_t kApplicationMode = 2;
// The 480-line image sits below the top lines of the 486-line raster, not at its very top.
constexpr std::uint32_t kTopLinesFlag = 0;
// The card is asked whether it reads 8-bit RGBA bottom-up; the answer holds for every format here.
constexpr std::uint32_t kVerticalFlipQueryFormat = 2;

int ChannelIndex(int channel) { return channel >= 0 && channel < kCardChannels ? channel : 0; }

}  // namespace

CardOutput::CardOutput() { PackLUT(nullptr, nullptr, nullptr, lutImage_); }

CardOutput::~CardOutput() {
  if (opened_) Close();
}

std::int32_t CardOutput::Open(const BoardInfo& board, std::int32_t boardNumber) {
  if (started_) Stop();
  if (opened_) Close();
  InitialiseFrameConversion();

  if (!board_.OpenBoard(kApplicationMode, board, static_cast<std::uint32_t>(boardNumber))) {
    return kCardOutputFailed;
  }
  opened_ = true;
  configured_ = false;
  storedCache_.reset();
  boardNumber_ = boardNumber;
  board_.GetBoardIdentity(&record_.identity);
  DefaultSettings(&record_);

  ownLock_ = orvik::win::CreateUnnamedSemaphore();
  if (!ownLock_) {
    board_.CloseBoard();
    opened_ = false;
    return kCardOutputFailed;
  }
  // The control lock takes this board's card lock; a name the system refuses leaves it null and
  // the control lock then cannot be had.
  cardLock_ = orvik::output::OpenBoardLock(orvik::output::BoardLockKind::Card,
                                           static_cast<std::uint32_t>(boardNumber));

  Start();
  LoadSettings();
  // Hands the record's settings to the board object (nothing is written to the board yet) and
  // builds the LUT image from the file the record names.
  ReloadLut();
  return kCardOutputOk;
}

void CardOutput::Close() {
  if (started_) Stop();
  SaveSettings();
  if (opened_) {
    board_.CloseBoard();
    opened_ = false;
  }
  configured_ = false;
  ownLock_.Close();
  cardLock_.Close();
}

std::int32_t CardOutput::Start() {
  if (started_ || !opened_) return kCardOutputFailed;
  started_ = true;
  return kCardOutputOk;
}

std::int32_t CardOutput::Stop() {
  if (!started_) return kCardOutputFailed;
  started_ = false;
  return kCardOutputOk;
}

bool CardOutput::ApplyStoredSettingsOnce() {
  if (configured_) return true;
  const bool applied = board_.ApplySettings(&record_.board);
  // Applied or not, the board now holds what this system sent; a failed step shows in the board's
  // state and is not retried with every frame.
  configured_ = true;
  return applied;
}

std::int32_t CardOutput::SendFrame(const std::uint8_t* frame, std::uint32_t byteCount,
                                   std::uint32_t frameBufferFormat, std::uint32_t orientation) {
  if (!opened_ || !started_) return kCardOutputFailed;
  ApplyStoredSettingsOnce();
  if (frame == nullptr) {
    board_.WriteBlackFrame();
    return kCardOutputOk;
  }
  // The transfer takes whole 32-bit words; staging frames are page-aligned, anything else is
  // copied into words first.
  const bool wordAligned = reinterpret_cast<std::uintptr_t>(frame) % alignof(std::uint32_t) == 0;
  std::vector<std::uint32_t> aligned;
  const std::uint32_t* words = nullptr;
  if (wordAligned) {
    words = reinterpret_cast<const std::uint32_t*>(frame);
  } else {
    aligned.resize((std::size_t{byteCount} + 3) / 4);
    std::memcpy(aligned.data(), frame, byteCount);
    words = aligned.data();
  }
  return board_.WriteFrame(words, byteCount, frameBufferFormat, orientation) ? kCardOutputOk
                                                                             : kCardOutputFailed;
}

bool CardOutput::TryLock() {
  return ownLock_.Valid() && ownLock_.Wait(0) == orvik::win::WaitResult::Signaled;
}

void CardOutput::Unlock() {
  if (ownLock_.Valid()) ownLock_.Release();
}

std::int32_t CardOutput::GetVideoFormatInfo(VideoFormatInfo* info) {
  if (info == nullptr || !opened_) return kCardOutputFailed;
  std::uint32_t index = 0;
  if (!board_.GetVideoFormatIndex(&index)) return kCardOutputFailed;
  return board_.GetVideoFormatInfo(index, info) ? kCardOutputOk : kCardOutputFailed;
}

std::uint32_t CardOutput::GetFrameBufferFormat(int channel) const {
  const std::int32_t format = record_.frameBufferFormat[ChannelIndex(channel)];
  return static_cast<std::uint32_t>(format);
}

std::uint32_t CardOutput::GetPixelCode(int channel) const {
  const std::uint32_t code = record_.pixelCode[ChannelIndex(channel)];
  return code;
}

std::int32_t CardOutput::GetRowBytes(int channel) const {
  const std::int32_t rowBytes = record_.rowBytes[ChannelIndex(channel)];
  return rowBytes;
}

bool CardOutput::ReadVerticalInterruptCount(std::uint32_t* count) {
  const auto type = static_cast<std::int32_t>(record_.identity.boardType);
  const bool remote = type == BOARDTYPE_REMOTE_A || type == BOARDTYPE_REMOTE_B;
  if (count == nullptr || !opened_ || remote) return false;
  return board_.getInterruptCount(kVerticalInterruptKind, *count);
}

bool CardOutput::CanFlipVertically() {
  if (!opened_ || !started_) return false;
  return board_.SupportsVerticalFlip(kVerticalFlipQueryFormat);
}

std::int32_t CardOutput::GetImageLineOffset(std::uint32_t frameBufferFormat,
                                            std::uint32_t* byteOffset) {
  return board_.GetImageLineOffset(kTopLinesFlag, frameBufferFormat, byteOffset)
             ? kCardOutputOk
             : kCardOutputFailed;
}

std::int32_t CardOutput::BlankRasterLines(std::uint32_t frameBufferFormat,
                                          std::span<std::uint8_t> frame) {
  return board_.BlankRasterLines(kTopLinesFlag, frameBufferFormat, frame) ? kCardOutputOk
                                                                          : kCardOutputFailed;
}

bool CardOutput::IsOutputEnabled() const { return record_.outputEnabled != 0; }

std::int32_t CardOutput::GetFrameLayout(FrameLayout* layout) {
  if (layout == nullptr || !opened_) return kCardOutputFailed;
  // The format comes from the board object (the record's settings handed over before the frame);
  // every size derived from it is checked against the raster the card really has for it, because
  // the stored record may have been damaged.
  BoardSettings settings;
  BoardIdentity identity;
  if (!board_.GetSettings(&settings) || !board_.GetBoardIdentity(&identity)) {
    return kCardOutputFailed;
  }
  const VideoFormatInfo format = settings.videoFormat;
  const std::uint32_t frameBufferFormat = GetFrameBufferFormat(0);
  const WrittenFormat* written = FindWrittenFormat(frameBufferFormat);
  if (written == nullptr) return kCardOutputFailed;

  const std::uint32_t standard = StandardOfFormat(format.formatCode);
  const auto fields = FieldsOfVideoFormat(format.formatCode);
  if (standard == kStandardNone || !fields) return kCardOutputFailed;
  // The 2048-pixel formats run on the wide frame geometry: their lines are longer than the row
  // bytes recorded for the page (which leave the wide geometry out), so the frame is laid out on
  // the raster the card really reads.
  const bool wideGeometry = fields->geometry == kWideFrameGeometry;
  const RasterShape raster =
      RasterGeometry(standard, frameBufferFormat, false, wideGeometry, false);
  if (raster.wordsPerLine == 0 || raster.lines == 0) return kCardOutputFailed;

  const std::uint32_t rowBytes = 4 * raster.wordsPerLine;
  const std::uint32_t activeWidth = format.activeWidth;
  const std::uint32_t activeLines = format.activeLines;
  const std::uint32_t rasterLines = format.rasterLines;
  if (activeWidth == 0 || activeLines == 0 || rasterLines == 0) return kCardOutputFailed;
  if (activeWidth > raster.pixelsPerLine || rasterLines > raster.lines ||
      activeLines > rasterLines) {
    return kCardOutputFailed;
  }
  if (ActiveLineBytes(*written, activeWidth) > rowBytes) return kCardOutputFailed;

  std::uint32_t imageOffset = 0;
  if (GetImageLineOffset(frameBufferFormat, &imageOffset) != kCardOutputOk) {
    return kCardOutputFailed;
  }
  const std::uint64_t frameBytes = std::uint64_t{rasterLines} * rowBytes;
  if (imageOffset + std::uint64_t{activeLines} * rowBytes > frameBytes) return kCardOutputFailed;
  // WriteFrame puts the frame at the start of one of the board's frame slots: a larger frame
  // would overwrite the frame on output.
  const std::uint32_t slotBytes =
      FrameBytesForFormat(identity.boardID, fields->geometry, frameBufferFormat);
  if (frameBytes > slotBytes) return kCardOutputFailed;

  layout->activeWidth = activeWidth;
  layout->activeLines = activeLines;
  layout->rasterLines = rasterLines;
  layout->frameBufferFormat = frameBufferFormat;
  layout->rowBytes = rowBytes;
  layout->imageOffset = imageOffset;
  layout->frameBytes = static_cast<std::uint32_t>(frameBytes);
  return kCardOutputOk;
}
