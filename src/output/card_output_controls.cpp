// The preferences page's side of a card output: the lists it shows (count, item names, current
// item of each control), the changes it makes, the LUT operations and the control lock that keeps
// other programs driving the same board informed while a change is written.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "boardsettings/lut_file.h"
#include "boardsettings/lut_file_formats.h"
#include "boardsettings/settings_records.h"
#include "boardsettings/vexo_card2.h"
#include "card_output.h"
#include "lut_file_name.h"
#include "pixel_choices.h"
#include "preview_settings.h"
#include "win/open_file_dialog.h"
#include "win/semaphores.h"

namespace {

// Driver-held registers of the application registration: who drives the board for the page.
constexpr std::uint32_t kRegisterApplicationProcess = 10184;
constexpr std::uint32_t kRegisterApplicationCode = 10185;
constexpr std::uint32_t kRegisterApplicationRelease = 10186;
constexpr std::uint32_t kRegisterApplicationState = 10270;
// "Fusn" in reading order.
constexpr std::uint32_t kApplicationCode = 0x4675736e;
constexpr std::uint32_t kApplicationChanging = 2;
constexpr std::uint32_t kApplicationIdle = 1;

constexpr std::int32_t kMatrixCount = static_cast<std::int32_t>(kMatrixNames.size());

constexpr std::string_view kUnknownBoardName = "Unknown Board";
constexpr std::string_view kUndisplayableLutName = "Cannot Display Name";
// The page's LUT name text takes at most this many bytes, terminator included.
constexpr std::size_t kLutNameTextBytes = 250;

std::uint32_t ProcessIdentifier() { return static_cast<std::uint32_t>(::getpid()); }

// Undoes something when the scope ends, however it ends.
template <class Action>
class ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() { action_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  Action action_;
};

// ---- text ----

// A NUL-terminated copy of `name` in `text`, cut short when it does not fit; false for no room.
bool CopyText(std::string_view name, std::span<char> text) {
  if (text.empty()) return false;
  const std::size_t length = std::min(name.size(), text.size() - 1);
  std::memcpy(text.data(), name.data(), length);
  text[length] = '\0';
  return true;
}

// The text of a fixed field, which need not carry its terminator.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return {field, ::strnlen(field, N)};
}

// ---- the record's small fields (packed: copied, never referenced) ----

void StoreLittleEndian(std::uint8_t* bytes, std::int32_t value) {
  const auto word = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// ---- the lists of the page: one row per control ----

std::int32_t PixelChoiceCount(CVexoCard2& board) {
  return PixelChoicesOffered(board.SupportsRGBFrameBuffers());
}

struct ControlQueries {
  CardControl control;
  // The count is refused (0 and a failure) while no board is open.
  bool countNeedsOpenBoard;
  std::int32_t (*count)(CVexoCard2& board);
  bool (*name)(CVexoCard2& board, std::int32_t index, std::span<char> text);
  bool (*current)(CVexoCard2& board, const TarsaPreviewSettings& record, std::int32_t* index);
};

template <std::uint32_t (CVexoCard2::*Count)()>
std::int32_t CatalogueCount(CVexoCard2& board) {
  return static_cast<std::int32_t>((board.*Count)());
}

template <class Record, bool (CVexoCard2::*Info)(std::uint32_t, Record*)>
bool CatalogueName(CVexoCard2& board, std::int32_t index, std::span<char> text) {
  if (index < 0) return false;
  Record record{};
  if (!(board.*Info)(static_cast<std::uint32_t>(index), &record)) return false;
  return CopyText(FieldText(record.text), text);
}

template <bool (CVexoCard2::*Index)(std::uint32_t*)>
bool CatalogueCurrent(CVexoCard2& board, const TarsaPreviewSettings&, std::int32_t* index) {
  std::uint32_t current = 0;
  const bool known = (board.*Index)(&current);
  *index = static_cast<std::int32_t>(current);
  return known;
}

// Names outside a fixed list read "Unknown".
template <const auto& Names>
bool FixedListName(CVexoCard2&, std::int32_t index, std::span<char> text) {
  const bool listed = index >= 0 && static_cast<std::size_t>(index) < Names.size();
  return CopyText(listed ? Names[static_cast<std::size_t>(index)] : kUnknownChoiceName, text);
}

constexpr auto kPixelChoiceNames = [] {
  std::array<std::string_view, kPixelChoices.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kPixelChoices[i].name;
  return names;
}();

// A stored choice the board does not offer (a record of a board with RGB frame buffers read on one
// without) is shown as the first choice, which the page then stores.
bool CurrentPixelChoice(CVexoCard2& board, const TarsaPreviewSettings& record,
                        std::int32_t* index) {
  const std::int32_t stored = record.pixelChoice[0];
  *index = stored >= 0 && stored < PixelChoiceCount(board) ? stored : 0;
  return true;
}

bool CurrentSdMatrix(CVexoCard2&, const TarsaPreviewSettings& record, std::int32_t* index) {
  *index = record.sdMatrix;
  return true;
}

bool CurrentHdMatrix(CVexoCard2&, const TarsaPreviewSettings& record, std::int32_t* index) {
  *index = record.hdMatrix;
  return true;
}

// The board settings layer keeps no index getter of its own for the limit: the record tells.
bool CurrentVideoLimit(CVexoCard2&, const TarsaPreviewSettings& record, std::int32_t* index) {
  *index = static_cast<std::int32_t>(record.board.videoLimitIndex);
  return true;
}

bool TestPatternName(CVexoCard2& board, std::int32_t index, std::span<char> text) {
  if (index < 0 || text.empty()) return false;
  return board.GetTestPatternName(static_cast<std::uint32_t>(index), text);
}

bool CurrentTestPattern(CVexoCard2&, const TarsaPreviewSettings& record, std::int32_t* index) {
  *index = record.testPattern;
  return true;
}

std::int32_t MatrixCount(CVexoCard2&) { return kMatrixCount; }

constexpr ControlQueries kControlQueries[] = {
    {CardControl::PrimaryFormat, false, CatalogueCount<&CVexoCard2::GetNumVideoFormats>,
     CatalogueName<VideoFormatInfo, &CVexoCard2::GetVideoFormatInfo>,
     CatalogueCurrent<&CVexoCard2::GetVideoFormatIndex>},
    {CardControl::SecondaryFormat, false, CatalogueCount<&CVexoCard2::GetNumSecondaryFormats>,
     CatalogueName<TextValueRecord, &CVexoCard2::GetSecondaryFormatInfo>,
     CatalogueCurrent<&CVexoCard2::GetSecondaryFormatIndex>},
    {CardControl::ConvertMode, false, CatalogueCount<&CVexoCard2::GetNumConvertModes>,
     CatalogueName<TextThreeValuesRecord, &CVexoCard2::GetConvertModeInfo>,
     CatalogueCurrent<&CVexoCard2::GetConvertModeIndex>},
    {CardControl::RgbRange, false, CatalogueCount<&CVexoCard2::GetNumRGBLevels>,
     CatalogueName<TextValueRecord, &CVexoCard2::GetRGBLevelInfo>,
     CatalogueCurrent<&CVexoCard2::GetRGBLevelIndex>},
    {CardControl::Sdi1Output, true, CatalogueCount<&CVexoCard2::GetNumSDI1Outputs>,
     CatalogueName<TextValueRecord, &CVexoCard2::GetSDI1OutputInfo>,
     CatalogueCurrent<&CVexoCard2::GetSDI1OutputIndex>},
    {CardControl::Sdi2Output, true, CatalogueCount<&CVexoCard2::GetNumSDI2Outputs>,
     CatalogueName<TextValueRecord, &CVexoCard2::GetSDI2OutputInfo>,
     CatalogueCurrent<&CVexoCard2::GetSDI2OutputIndex>},
    {CardControl::AnalogOutput, false, CatalogueCount<&CVexoCard2::GetNumAnalogOutputs>,
     CatalogueName<TextThreeValuesRecord, &CVexoCard2::GetAnalogOutputInfo>,
     CatalogueCurrent<&CVexoCard2::GetAnalogOutputIndex>},
    {CardControl::Reference, false, CatalogueCount<&CVexoCard2::GetNumReferences>,
     CatalogueName<TextValueRecord, &CVexoCard2::GetReferenceInfo>,
     CatalogueCurrent<&CVexoCard2::GetReferenceIndex>},
    {CardControl::VideoLimit, false, CatalogueCount<&CVexoCard2::GetNumVideoLimits>,
     CatalogueName<TextValueRecord, &CVexoCard2::GetVideoLimitInfo>, CurrentVideoLimit},
    {CardControl::PixelChoice, false, PixelChoiceCount, FixedListName<kPixelChoiceNames>,
     CurrentPixelChoice},
    {CardControl::SdMatrix, false, MatrixCount, FixedListName<kMatrixNames>, CurrentSdMatrix},
    {CardControl::HdMatrix, false, MatrixCount, FixedListName<kMatrixNames>, CurrentHdMatrix},
    {CardControl::TestPattern, false, CatalogueCount<&CVexoCard2::GetNumTestPatterns>,
     TestPatternName, CurrentTestPattern},
};

const ControlQueries* QueriesOf(CardControl control) {
  for (const ControlQueries& row : kControlQueries) {
    if (row.control == control) return &row;
  }
  return nullptr;
}

// The dialog's second file type: every LUT format OpenColorIO reads, after the system's own.
orvik::win::OpenFileFilter ColourLutFilter() {
  std::wstring patterns;
  std::wstring pattern;
  for (const std::string& extension : ColourLutExtensions()) {
    const std::wstring wide(extension.begin(), extension.end());
    patterns += (patterns.empty() ? L"*." : L" *.") + wide;
    pattern += L"*." + wide + L";";
  }
  return {L"Colour LUTs read by OpenColorIO (" + patterns + L")", pattern};
}

// The LUT image as the board settings layer takes it: its words' bytes as they lie in memory.
const std::uint8_t* ImageBytes(const LutImage& image) {
  return reinterpret_cast<const std::uint8_t*>(image.data());
}

}  // namespace

// ---- the control lock ----

bool CardOutput::ClaimControlLock() {
  if (controlHeld_) return true;
  // The registration tells the driver which program drives the board; it stays when the card lock
  // turns out to be busy.
  if (board_.WriteRegister(kRegisterApplicationCode, kApplicationCode)) {
    board_.WriteRegister(kRegisterApplicationProcess, ProcessIdentifier());
  }
  board_.WriteRegister(kRegisterApplicationState, kApplicationChanging);
  if (cardLock_.Wait(0) != orvik::win::WaitResult::Signaled) return false;
  controlHeld_ = true;
  return true;
}

void CardOutput::ReleaseControlLock() {
  if (!controlHeld_) return;
  board_.WriteRegister(kRegisterApplicationRelease, ProcessIdentifier());
  board_.WriteRegister(kRegisterApplicationState, kApplicationIdle);
  cardLock_.Release();
  controlHeld_ = false;
}

// ---- queries for the page ----

std::int32_t CardOutput::GetCount(CardControl control, std::int32_t* count) {
  const ControlQueries* row = QueriesOf(control);
  if (count == nullptr || row == nullptr) return kCardOutputFailed;
  if (row->countNeedsOpenBoard && !opened_) {
    *count = 0;
    return kCardOutputFailed;
  }
  *count = row->count(board_);
  return kCardOutputOk;
}

std::int32_t CardOutput::GetItemName(CardControl control, std::int32_t index,
                                     std::span<char> text) {
  const ControlQueries* row = QueriesOf(control);
  if (row == nullptr || text.empty()) return kCardOutputFailed;
  if (row->name(board_, index, text)) return kCardOutputOk;
  text[0] = '\0';
  return kCardOutputFailed;
}

std::int32_t CardOutput::GetCurrentItem(CardControl control, std::int32_t* index) {
  const ControlQueries* row = QueriesOf(control);
  if (index == nullptr || row == nullptr) return kCardOutputFailed;
  return row->current(board_, record_, index) ? kCardOutputOk : kCardOutputFailed;
}

std::int32_t CardOutput::GetBoardName(std::span<char> text) {
  if (text.empty()) return kCardOutputFailed;
  if (!opened_) {
    CopyText(kUnknownBoardName, text);
    return kCardOutputFailed;
  }
  return board_.GetBoardDescription(text) ? kCardOutputOk : kCardOutputFailed;
}

std::int32_t CardOutput::GetLutName(std::span<char> text) {
  if (text.empty()) return kCardOutputFailed;
  const std::optional<std::string> name = Utf8Of(StoredLutName(record_));
  const bool displayable = name.has_value() && name->size() < kLutNameTextBytes;
  CopyText(displayable ? std::string_view(*name) : kUndisplayableLutName, text);
  return kCardOutputOk;
}

bool CardOutput::LutAvailable() { return board_.HasLUT(); }

bool CardOutput::GetAutoResize() const { return record_.autoResize != 0; }

bool CardOutput::GetLutEnabled() const { return record_.lutEnabled != 0; }

bool CardOutput::HasHdmiOutput() { return board_.HasHDMIOutput(); }

// ---- changes of board settings ----

std::int32_t CardOutput::ChangeBoardSetting(std::int32_t index, BoardSettingOperation operation,
                                            bool primaryFormat) {
  if (!opened_ || !started_ || index < 0) return kCardOutputFailed;
  if (!TryLock()) return kCardOutputFailed;
  const ScopeExit ownLock([this] { Unlock(); });
  if (!ClaimControlLock()) return kCardOutputFailed;
  const ScopeExit controlLock([this] { ReleaseControlLock(); });

  // The first change brings the whole stored configuration onto the board, as a first frame would.
  ApplyStoredSettingsOnce();
  if (!operation(board_, record_, static_cast<std::uint32_t>(index))) return kCardOutputFailed;
  board_.GetSettings(&record_.board);

  if (primaryFormat) {
    for (int channel = 0; channel < kCardChannels; ++channel) {
      const auto format = static_cast<std::uint32_t>(record_.frameBufferFormat[channel]);
      record_.rowBytes[channel] = RowBytesFor(format);
    }
    board_.WriteBlackFrame();
  }
  return kCardOutputOk;
}

std::int32_t CardOutput::SetPrimaryFormat(std::int32_t index) {
  return ChangeBoardSetting(
      index,
      [](CVexoCard2& board, const TarsaPreviewSettings&, std::uint32_t i) {
        return board.SelectVideoFormat(i, true);
      },
      true);
}

std::int32_t CardOutput::SetSecondaryFormat(std::int32_t index) {
  return ChangeBoardSetting(
      index,
      [](CVexoCard2& board, const TarsaPreviewSettings&, std::uint32_t i) {
        return board.SetSecondaryFormat(i, true);
      },
      false);
}

std::int32_t CardOutput::SetConvertMode(std::int32_t index) {
  return ChangeBoardSetting(
      index,
      [](CVexoCard2& board, const TarsaPreviewSettings&, std::uint32_t i) {
        return board.SetConvertMode(i);
      },
      false);
}

std::int32_t CardOutput::SetRgbRange(std::int32_t index) {
  return ChangeBoardSetting(
      index,
      [](CVexoCard2& board, const TarsaPreviewSettings&, std::uint32_t i) {
        return board.SetRGBLevel(i);
      },
      false);
}

std::int32_t CardOutput::SetSdi1Output(std::int32_t index) {
  return ChangeBoardSetting(
      index,
      [](CVexoCard2& board, const TarsaPreviewSettings&, std::uint32_t i) {
        return board.SetSDI1Output(i);
      },
      false);
}

std::int32_t CardOutput::SetSdi2Output(std::int32_t index) {
  return ChangeBoardSetting(
      index,
      [](CVexoCard2& board, const TarsaPreviewSettings&, std::uint32_t i) {
        return board.SetSDI2Output(i);
      },
      false);
}

std::int32_t CardOutput::SetAnalogOutput(std::int32_t index) {
  return ChangeBoardSetting(
      index,
      [](CVexoCard2& board, const TarsaPreviewSettings&, std::uint32_t i) {
        return board.SetAnalogOutput(i);
      },
      false);
}

std::int32_t CardOutput::SetReference(std::int32_t index) {
  return ChangeBoardSetting(
      index,
      [](CVexoCard2& board, const TarsaPreviewSettings&, std::uint32_t i) {
        return board.SetReference(i);
      },
      false);
}

std::int32_t CardOutput::SetVideoLimit(std::int32_t index) {
  return ChangeBoardSetting(
      index,
      [](CVexoCard2& board, const TarsaPreviewSettings&, std::uint32_t i) {
        return board.SetVideoLimit(i);
      },
      false);
}

std::int32_t CardOutput::UploadTestPattern(std::int32_t index) {
  return ChangeBoardSetting(
      index,
      [](CVexoCard2& board, const TarsaPreviewSettings& record, std::uint32_t i) {
        const std::int32_t format = record.frameBufferFormat[0];
        return board.LoadTestPattern(i, static_cast<std::uint32_t>(format));
      },
      false);
}

// ---- changes kept in the record (the next frame uses them) ----

std::int32_t CardOutput::SetPixelChoice(std::int32_t choice, std::int32_t channel) {
  if (!TryLock()) return kCardOutputFailed;
  const ScopeExit ownLock([this] { Unlock(); });
  if (channel < 0 || channel >= kCardChannels || choice < 0) return kCardOutputFailed;
  if (choice >= PixelChoiceCount(board_)) choice = 0;

  const PixelChoice& chosen = kPixelChoices[static_cast<std::size_t>(choice)];
  const auto k = static_cast<std::size_t>(channel);
  record_.pixelChoice[k] = choice;
  record_.frameBufferFormat[k] = static_cast<std::int32_t>(chosen.frameBufferFormat);
  record_.pixelCode[k] = chosen.pixelCode;
  record_.rowBytes[k] = RowBytesFor(chosen.frameBufferFormat);
  return kCardOutputOk;
}

std::int32_t CardOutput::SetMatrix(std::int32_t matrix, std::int32_t index) {
  if (!TryLock()) return kCardOutputFailed;
  const ScopeExit ownLock([this] { Unlock(); });
  if (matrix < 0 || matrix >= kMatrixCount) return kCardOutputFailed;
  // The first word of each colour block mirrors its matrix.
  if (index == 0) {
    record_.sdMatrix = matrix;
    StoreLittleEndian(record_.sdColour, matrix);
  } else if (index == 1) {
    record_.hdMatrix = matrix;
    StoreLittleEndian(record_.hdColour, matrix);
  } else {
    return kCardOutputFailed;
  }
  return kCardOutputOk;
}

std::int32_t CardOutput::SetTestPattern(std::int32_t index) {
  if (index < 0 || index >= static_cast<std::int32_t>(board_.GetNumTestPatterns())) {
    return kCardOutputFailed;
  }
  if (!TryLock()) return kCardOutputFailed;
  record_.testPattern = index;
  Unlock();
  return kCardOutputOk;
}

std::int32_t CardOutput::SetAutoResize(bool enable) {
  if (!TryLock()) return kCardOutputFailed;
  record_.autoResize = enable ? 1 : 0;
  Unlock();
  return kCardOutputOk;
}

// ---- the LUT ----

std::int32_t CardOutput::SetLutEnabled(bool enable) {
  if (!opened_ || !started_ || !board_.HasLUT()) return kCardOutputFailed;
  if (!TryLock()) return kCardOutputFailed;
  const ScopeExit ownLock([this] { Unlock(); });
  if (!ClaimControlLock()) return kLutNotPossibleNow;
  const ScopeExit controlLock([this] { ReleaseControlLock(); });

  if (!board_.SetLUT(enable, ImageBytes(lutImage_))) return kCardOutputFailed;
  board_.GetSettings(&record_.board);
  record_.lutEnabled = enable ? 1 : 0;
  return kCardOutputOk;
}

std::int32_t CardOutput::ImportLut(void* parentWindow) {
  if (!opened_ || !started_ || !board_.HasLUT()) return kLutNotPossibleNow;
  if (!TryLock()) return kLutNotPossibleNow;
  const ScopeExit ownLock([this] { Unlock(); });
  if (!ClaimControlLock()) return kLutNotPossibleNow;
  const ScopeExit controlLock([this] { ReleaseControlLock(); });

  orvik::win::OpenFileRequest request;
  request.owner = parentWindow;
  request.title = L"Open LUT File";
  request.filterName = L"LUT Setup (*.lut)";
  request.filterPattern = L"*.lut;";
  request.defaultExtension = L"lut";
  request.maxPathChars = 260;
  request.moreFilters.push_back(ColourLutFilter());
  const std::optional<std::wstring> path = orvik::win::GetOpenFileNameW(request);
  if (!path) return kLutNotPossibleNow;

  // A path the record cannot hold is refused like a file that cannot be read.
  const std::optional<std::u16string> storedPath = Utf16Of(*path);
  if (!storedPath || storedPath->size() >= kLutFileNameChars) return kCardOutputFailed;

  // The reader fills its last channel with the file's second block: channel C takes block 1.
  // A ".lut" file goes to the system's reader, any other through OpenColorIO; a transform that
  // mixes channels is refused, as the board's LUT cannot hold it.
  LutChannel channelA{};
  LutChannel channelB{};
  LutChannel channelC{};
  if (LoadLutFileOfAnyFormat(*path, channelA, channelB, channelC).result != kLutFileOk) {
    return kCardOutputFailed;
  }
  LutImage image{};
  PackLUT(&channelA, &channelB, &channelC, image);
  // The file was read: that is success even when the board refuses the table.
  if (board_.SetLUT(record_.lutEnabled != 0, ImageBytes(image))) {
    board_.GetSettings(&record_.board);
    lutImage_ = image;
    StoreLutName(record_, *storedPath);
  }
  return kCardOutputOk;
}

std::int32_t CardOutput::ClearLut() {
  if (!opened_ || !started_ || !board_.HasLUT()) return kCardOutputFailed;
  if (!TryLock()) return kCardOutputFailed;
  const ScopeExit ownLock([this] { Unlock(); });
  if (!ClaimControlLock()) return kLutNotPossibleNow;
  const ScopeExit controlLock([this] { ReleaseControlLock(); });

  if (board_.SetLUT(record_.lutEnabled != 0, nullptr)) {
    board_.GetSettings(&record_.board);
    PackLUT(nullptr, nullptr, nullptr, lutImage_);
    StoreLutName(record_, kNoLutName);
  }
  return kCardOutputOk;
}
