#include "boardsettings/video_format_catalogue.h"

#include <array>

#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"
#include "cardmodel/capabilities.h"
#include "cardmodel/video_codes.h"

namespace {

constexpr const auto& kVideoFormats = kVideoFormatRows;

// Describes indices outside a board's list, with the values of the 720x486 29.97i row under its
// own text, so a failed lookup still leaves a complete record.
constexpr VideoFormatEntry kUnknownFormat{
    "Unknown format", 32, 1, 30000, 1001, 720, 486, 720, 486, 648, 720};

// The short sequence leaves out rows 4 to 6 (1080-line 60, 59.94 and 50p).
constexpr std::uint32_t kFirstProgressive1080Row = 4;
constexpr std::uint32_t kProgressive1080Rows = 3;
constexpr std::uint32_t kFullSequenceLength = 26;
constexpr std::uint32_t kShortSequenceLength = 23;

// Each list is {fullSequence, start, length, offered}, with start and length counted in positions
// of its own sequence, not in table rows: kFrom1080i30's position 9 is row 12 (1920x1080 @ 30.00i)
// once the three skipped rows are added back, and kSDOnly's position 20 is row 23.
constexpr VideoFormatList kFullList{true, 0, 26, 26};
constexpr VideoFormatList kShortList{false, 0, 23, 23};
// Its length keeps the three SD positions reachable by index and by name search, while offered
// (20) hides them from the count the user is shown.
constexpr VideoFormatList kShortListWithoutSD{false, 0, 23, 20};
constexpr VideoFormatList kFrom1080i30{false, 9, 14, 14};
constexpr VideoFormatList kFrom1080p25{false, 6, 17, 17};
constexpr VideoFormatList kSDOnly{false, 20, 3, 3};
// Same run as kSDOnly with nothing offered: the count is zero, yet indices 0 to 2 still resolve.
constexpr VideoFormatList kNothingOffered{false, 20, 3, 0};

}  // namespace

std::span<const VideoFormatEntry> VideoFormatTable() { return kVideoFormats; }
const VideoFormatEntry& DefaultHDVideoFormat() { return kVideoFormats[13]; }
const VideoFormatEntry& DefaultSDVideoFormat() { return kVideoFormats[24]; }
const VideoFormatEntry& UnknownVideoFormat() { return kUnknownFormat; }

VideoFormatList VideoFormatListForBoard(std::uint32_t boardID) {
  switch (VideoFormatListOf(boardID)) {
    case VideoFormatListKind::kFullList:
      return kFullList;
    case VideoFormatListKind::kShortList:
      return kShortList;
    case VideoFormatListKind::kShortListWithoutSD:
      return kShortListWithoutSD;
    case VideoFormatListKind::kFrom1080i30:
      return kFrom1080i30;
    case VideoFormatListKind::kFrom1080p25:
      return kFrom1080p25;
    case VideoFormatListKind::kSDOnly:
      return kSDOnly;
    case VideoFormatListKind::kNothingOffered:
      break;
  }
  return kNothingOffered;
}

// Bounds are checked twice, the index against the list's length and then the position against the
// sequence's size. In the short sequence, positions from 4 on move three rows down: start 9 plus
// index 2 is position 11, which reads row 14, 1920x1080 @ 25.00i.
const VideoFormatEntry* VideoFormatInList(const VideoFormatList& list, std::uint32_t index) {
  if (index >= list.length) return nullptr;
  const std::uint32_t position = list.start + index;
  if (list.fullSequence) {
    return position < kFullSequenceLength ? &kVideoFormats[position] : nullptr;
  }
  if (position >= kShortSequenceLength) return nullptr;
  const std::uint32_t row =
      position < kFirstProgressive1080Row ? position : position + kProgressive1080Rows;
  return &kVideoFormats[row];
}

void FillVideoFormatInfo(VideoFormatInfo& info, const VideoFormatEntry& entry) {
  CopyText(info.text, entry.text);
  info.formatCode = entry.formatCode;
  info.scanKind = entry.scanKind;
  info.rateNumerator = entry.rateNumerator;
  info.rateDenominator = entry.rateDenominator;
  info.activeWidth = entry.activeWidth;
  info.activeLines = entry.activeLines;
  info.rasterWidth = entry.rasterWidth;
  info.rasterLines = entry.rasterLines;
  // This system never puts out at a rate other than the image's own.
  info.outputRateNumerator = entry.rateNumerator;
  info.outputRateDenominator = entry.rateDenominator;
  info.pixelAspectNumerator = entry.pixelAspectNumerator;
  info.pixelAspectDenominator = entry.pixelAspectDenominator;
  info.outputRateDiffers = 0;
  info.cadenceKind = 0;
}

// ---- CVexoCard2: the video-format catalogue ----

namespace {
void FillNotAValidBoard(VideoFormatInfo& info) {
  FillVideoFormatInfo(info, DefaultHDVideoFormat());
  CopyText(info.text, kNotAValidBoardID);
}
}  // namespace

std::uint32_t CVexoCard2::GetNumVideoFormats() {
  if (!RequireOpen()) return 0;
  // The count is offered, not length, so a list may resolve more indices than it reports.
  return VideoFormatListForBoard(CatalogueBoardID()).offered;
}

bool CVexoCard2::GetVideoFormatInfo(std::uint32_t index, VideoFormatInfo* info) {
  if (info == nullptr) return Fail(kBoardNotOpened);
  if (!RequireOpen()) {
    FillNotAValidBoard(*info);
    return false;
  }
  const VideoFormatEntry* entry =
      VideoFormatInList(VideoFormatListForBoard(CatalogueBoardID()), index);
  if (entry == nullptr) {
    FillVideoFormatInfo(*info, UnknownVideoFormat());
    return Fail(kVideoFormatNotFound);
  }
  FillVideoFormatInfo(*info, *entry);
  return true;
}

// Matches by exact text over the list's whole length, so an entry past the offered count can still
// be found; on a miss the caller's record is replaced with the Unknown format values.
bool CVexoCard2::FindVideoFormatIndex(VideoFormatInfo* info, std::uint32_t* index) {
  if (info == nullptr || index == nullptr || !RequireOpen()) return Fail(kBoardNotOpened);
  const std::string_view wanted = TextOf(info->text);
  const VideoFormatList list = VideoFormatListForBoard(CatalogueBoardID());
  for (std::uint32_t i = 0; i < list.length; ++i) {
    const VideoFormatEntry* entry = VideoFormatInList(list, i);
    if (entry != nullptr && entry->text == wanted) {
      *index = i;
      return true;
    }
  }
  FillVideoFormatInfo(*info, UnknownVideoFormat());
  return Fail(kVideoFormatNotFound);
}

bool CVexoCard2::GetDefaultVideoFormat(std::uint32_t* index, VideoFormatInfo* info) {
  if (index == nullptr || info == nullptr) return Fail(kBoardNotOpened);
  if (!RequireOpen()) {
    *index = 0;
    FillNotAValidBoard(*info);
    return false;
  }
  const VideoFormatEntry* defaultEntry = nullptr;
  // Type 4 and 8 boards default to HD unless their catalogue ID for defaults is kTarsaA2; type 2
  // boards always take SD; any other type fails with index 0 and the not-valid-board record.
  switch (identity.boardType) {
    case 4:
    case 8:
      defaultEntry = CatalogueBoardID(kPurposeDefaultFormatAndInputs) == board_model::kTarsaA2
                         ? &DefaultSDVideoFormat()
                         : &DefaultHDVideoFormat();
      break;
    case 2:
      defaultEntry = &DefaultSDVideoFormat();
      break;
    default:
      *index = 0;
      FillNotAValidBoard(*info);
      return Fail(kUnknownBoardType);
  }
  FillVideoFormatInfo(*info, *defaultEntry);
  // A board whose list lacks its default (an SD-only board of a type-4 family) reports index 0;
  // the record keeps the default entry either way.
  VideoFormatInfo lookup = *info;
  std::uint32_t found = 0;
  *index = FindVideoFormatIndex(&lookup, &found) ? found : 0;
  return true;
}

// Judged by the current settings' format: a 1080- or 720-line format with frame buffer format 12
// or 13 needs the board to flip those at HD, an SD code needs it to flip SD frames, and every
// other case reports support.
bool CVexoCard2::SupportsVerticalFlip(std::uint32_t frameBufferFormat) {
  if (!RequireOpen()) return false;
  const std::uint32_t board = CatalogueBoardID();
  const std::uint32_t lines = settings.videoFormat.activeLines;
  const std::uint32_t code = settings.videoFormat.formatCode;
  if ((lines == 1080 || lines == 720) && (frameBufferFormat == 12 || frameBufferFormat == 13) &&
      !BoardFlipsFormats12And13AtHD(board)) {
    return false;
  }
  if (IsSDFormat(code) && !BoardFlipsSDFrames(board)) return false;
  return true;
}
