// When does the board put out a second picture besides the primary one? The SDI, analog and video
// input catalogues all ask, because a second picture doubles their entries into "- Primary" and
// "- Secondary" variants.
#include <string_view>

#include "boardsettings/vexo_card2.h"
#include "cardmodel/capabilities.h"
#include "cardmodel/video_codes.h"

namespace {

// 1080-line interlaced and segmented at 25, 29.97 and 30, segmented 23.976 and 24, 720-line,
// 525 and 625: the primaries beside which a keyer board can carry a second picture.
bool KeyerPrimaryAllowsSecondPicture(std::uint32_t code) {
  return (code >= 1 && code <= 6) || code == 17 || IsSDFormat(code);
}

constexpr std::string_view kInputSideSuffix = " (I)";
// Video input codes above 2 are the analog inputs, which the converter serves from any side.
constexpr std::uint32_t kLastDigitalInputIndex = 2;

}  // namespace

bool CVexoCard2::ConverterFeedsOutput() {
  // An index beyond the converter list is no input-side entry.
  bool inputSide = false;
  if (settings.converterFormatIndex < GetNumConverterFormats()) {
    TextValueRecord entry{};
    GetConverterFormatInfo(settings.converterFormatIndex, &entry);
    inputSide = TextOf(entry.text).ends_with(kInputSideSuffix);
  }
  return !inputSide || settings.videoInputIndex > kLastDigitalInputIndex;
}

bool CVexoCard2::HasSecondPicture() {
  if (!IsOpen()) return false;
  const std::uint32_t board = CatalogueBoardID();
  const std::uint32_t code = settings.videoFormat.formatCode;
  const std::uint32_t secondary = settings.secondaryFormatIndex;
  const std::uint32_t converter = settings.converterFormatIndex;
  if (BoardInKeyerGroup(board)) {
    return KeyerPrimaryAllowsSecondPicture(code) &&
           (secondary != 0 || (converter != 0 && ConverterFeedsOutput()));
  }
  if (board == board_model::kTarsaA3) {
    return secondary != 0 || (converter != 0 && !IsSDFormat(code));
  }
  if (board == board_model::kTarsaD3) {
    return (secondary == 1 || secondary == 2) &&
           (code == 1 || code == 2 || code == 4 || code == 6 || code == 17);
  }
  return false;
}

bool CVexoCard2::IsSecondOutputActive(std::uint32_t* converterIndex, std::uint32_t* secondaryIndex,
                                      bool* converterFeedsOutput) {
  std::uint32_t converter = 0;
  std::uint32_t secondary = 0;
  bool feeds = false;
  if (IsOpen() && BoardInKeyerGroup(CatalogueBoardID())) {
    converter = settings.converterFormatIndex;
    secondary = settings.secondaryFormatIndex;
    feeds = ConverterFeedsOutput();
  }
  if (converterIndex != nullptr) *converterIndex = converter;
  if (secondaryIndex != nullptr) *secondaryIndex = secondary;
  if (converterFeedsOutput != nullptr) *converterFeedsOutput = feeds;
  return true;
}
