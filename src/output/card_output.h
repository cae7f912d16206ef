// One open board as the output engine drives it: the board settings object, the board's stored
// record, its current LUT image and a lock of its own that keeps a frame and a change from the
// preferences page apart. Frames come from the output manager; changes come from the page, one
// operation per control, each applied to the board at once and mirrored into the record.
//
// Results are int32 status codes: 0 success, -2 failure (not open or started, index out of range,
// a lock busy, the board settings layer refused), 100008 for a LUT operation that is not possible
// now. Nothing here throws or shows a message.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "boardsettings/lut_file.h"
#include "boardsettings/vexo_card2.h"
#include "preview_settings.h"
#include "stored_record_cache.h"
#include "win/semaphores.h"

struct BoardInfo;

inline constexpr std::int32_t kCardOutputOk = 0;
inline constexpr std::int32_t kCardOutputFailed = -2;
inline constexpr std::int32_t kLutNotPossibleNow = 100008;

// The controls of the preferences page whose lists the card output fills: count, item names and
// current item of each come through the same three queries.
enum class CardControl {
  PrimaryFormat,
  SecondaryFormat,
  ConvertMode,
  RgbRange,
  Sdi1Output,
  Sdi2Output,
  AnalogOutput,
  Reference,
  VideoLimit,  // not on the page; the command line changes it through the same operation
  PixelChoice,
  SdMatrix,
  HdMatrix,
  TestPattern,
};

// What the frame path needs of the card for one frame, checked against the raster geometry of the
// board's current format so that nothing written from it can run past the staging frame or the
// card's frame: the active picture (width, lines), the raster lines, the frame-buffer format and
// row bytes of channel 0, the byte offset of the active picture and the frame size.
struct FrameLayout {
  std::uint32_t activeWidth = 0;
  std::uint32_t activeLines = 0;
  std::uint32_t rasterLines = 0;
  std::uint32_t frameBufferFormat = 0;
  std::uint32_t rowBytes = 0;
  std::uint32_t imageOffset = 0;
  std::uint32_t frameBytes = 0;

  bool operator==(const FrameLayout&) const = default;
};

// How the last load found the board's stored record.
enum class StoredRecordState {
  Read,     // every value was there and of this generation
  Missing,  // no key yet: the defaults were taken
  Stale,    // written by another generation: the defaults were taken
  Damaged,  // a value missing or unreadable, or the key's folder unusable: the defaults were taken
};

// What the last save of the stored record could not do; `keyName` is empty after a save that
// wrote every value.
struct StoredRecordFailure {
  std::string keyName;      // the board's key
  std::string valueName;    // the value the save stopped at; empty when the key itself failed
  std::uint32_t error = 0;  // the registry's answer
  bool readOnly = false;    // refused because this process keeps the store read only
};

// A process that only reads the settings (`orvik-host prefs get` and `export`) leaves the store as
// it found it: loads take the defaults for a missing or stale record without writing them back,
// and saves write nothing and answer failure. Off unless a program turns it on before the output
// manager is made.
void SetStoredRecordsReadOnly(bool readOnly);
bool StoredRecordsReadOnly();

// The board's stored record as a card output would load it, only read (for a tool that changes the
// board directly and starts from what the plug-in keeps): false, `record` left alone, when there is
// no whole record of this generation under the board's key.
bool ReadStoredRecordOf(CVexoCard2& board, TarsaPreviewSettings& record);

class CardOutput {
 public:
  CardOutput();
  ~CardOutput();
  CardOutput(const CardOutput&) = delete;
  CardOutput& operator=(const CardOutput&) = delete;

  // ---- lifecycle (the output manager) ----
  std::int32_t Open(const BoardInfo& board, std::int32_t boardNumber);
  void Close();
  std::int32_t Start();
  std::int32_t Stop();
  // With `frame` null the board shows an all-zero frame.
  std::int32_t SendFrame(const std::uint8_t* frame, std::uint32_t byteCount,
                         std::uint32_t frameBufferFormat, std::uint32_t orientation);

  // ---- the stored record ----
  std::int32_t LoadSettings();
  std::int32_t SaveSettings();
  std::int32_t DefaultSettings(TarsaPreviewSettings* record);
  std::int32_t ReloadLut();
  // What the frame path does before every frame: LoadSettings, then ReloadLut. The registry values
  // and the LUT file are read again only when one of them changed since they were last read (any
  // process may write them); otherwise the record and the LUT image read then are put back, which
  // undoes a change the page made in memory just as reading them again would.
  std::int32_t ReloadStoredRecord();
  // How the last LoadSettings found the record, and in words what was wrong with it (empty when it
  // was read whole).
  StoredRecordState LastLoadState() const { return loadState_; }
  const std::string& LastLoadProblem() const { return loadProblem_; }
  // Why the last SaveSettings failed (its key name is empty after a save that succeeded). A failed
  // save leaves the record in memory as it was.
  const StoredRecordFailure& LastSaveFailure() const { return saveFailure_; }

  // ---- the own lock, taken by the frame path with a zero time-out ----
  bool TryLock();
  void Unlock();

  // ---- frame-path queries ----
  std::int32_t GetVideoFormatInfo(VideoFormatInfo* info);
  std::uint32_t GetFrameBufferFormat(int channel) const;
  std::uint32_t GetPixelCode(int channel) const;
  std::int32_t GetRowBytes(int channel) const;
  // False when not open or not started; else whether the card reads the current format bottom-up.
  bool CanFlipVertically();
  std::int32_t GetImageLineOffset(std::uint32_t frameBufferFormat, std::uint32_t* byteOffset);
  std::int32_t BlankRasterLines(std::uint32_t frameBufferFormat, std::span<std::uint8_t> frame);
  // The checked geometry of the next frame; -2 when the record names a format or layout that the
  // board cannot hold (the card is then skipped for the frame).
  std::int32_t GetFrameLayout(FrameLayout* layout);
  // The board's vertical interrupts so far, for the frame statistics; false for a board in another
  // computer (a round trip per frame is not worth it) or when the driver cannot tell.
  bool ReadVerticalInterruptCount(std::uint32_t* count);
  bool IsOpened() const { return opened_; }
  bool IsStarted() const { return started_; }
  bool IsConfigured() const { return configured_; }
  bool IsControlHeld() const { return controlHeld_; }
  bool IsOutputEnabled() const;
  std::int32_t BoardNumber() const { return boardNumber_; }

  // ---- queries for the preferences page (no lock) ----
  std::int32_t GetCount(CardControl control, std::int32_t* count);
  // A NUL-terminated 8-bit text in `text`; -2 when the name cannot be had.
  std::int32_t GetItemName(CardControl control, std::int32_t index, std::span<char> text);
  std::int32_t GetCurrentItem(CardControl control, std::int32_t* index);
  std::int32_t GetBoardName(std::span<char> text);
  std::int32_t GetLutName(std::span<char> text);
  bool LutAvailable();
  bool GetAutoResize() const;
  bool GetLutEnabled() const;
  bool HasHdmiOutput();

  // ---- changes from the preferences page ----
  std::int32_t SetPrimaryFormat(std::int32_t index);
  std::int32_t SetSecondaryFormat(std::int32_t index);
  std::int32_t SetConvertMode(std::int32_t index);
  std::int32_t SetRgbRange(std::int32_t index);
  std::int32_t SetSdi1Output(std::int32_t index);
  std::int32_t SetSdi2Output(std::int32_t index);
  std::int32_t SetAnalogOutput(std::int32_t index);
  std::int32_t SetReference(std::int32_t index);
  // Not a control of the page: the command line's change of the video limit, made like the others.
  std::int32_t SetVideoLimit(std::int32_t index);
  std::int32_t UploadTestPattern(std::int32_t index);
  std::int32_t SetPixelChoice(std::int32_t choice, std::int32_t channel);
  std::int32_t SetMatrix(std::int32_t matrix, std::int32_t index);
  std::int32_t SetTestPattern(std::int32_t index);
  std::int32_t SetAutoResize(bool enable);
  std::int32_t SetLutEnabled(bool enable);
  // Asks the user for a LUT file through the open-file dialog (platform/win/open_file_dialog.h)
  // owned by `parentWindow`.
  std::int32_t ImportLut(void* parentWindow);
  std::int32_t ClearLut();

  // The record as it stands in memory (tests and the page's OK read it).
  const TarsaPreviewSettings& Record() const { return record_; }

 private:
  // Shared by the lifecycle, the record and the controls (each in its own file).
  // Applies the record's complete BoardSettings to the board once after opening (`Configured`).
  bool ApplyStoredSettingsOnce();
  // Row bytes of frame-buffer format `frameBufferFormat` for the primary format recorded in the
  // record's BoardSettings: 4 x the raster geometry's words per line; 0 when the card cannot hold
  // it.
  std::int32_t RowBytesFor(std::uint32_t frameBufferFormat) const;
  // The control lock: the driver registration and the named card lock "TarsaCard" + BoardNumber.
  bool ClaimControlLock();
  void ReleaseControlLock();
  // One change of a board setting from the page: the locks, the first apply, the board settings
  // layer's `operation` for `index`, the record mirrored back (card_output_controls.cpp).
  using BoardSettingOperation = bool (*)(CVexoCard2& board, const TarsaPreviewSettings& record,
                                         std::uint32_t index);
  std::int32_t ChangeBoardSetting(std::int32_t index, BoardSettingOperation operation,
                                  bool primaryFormat);
  // LoadSettings' work; `fromRegistry` tells whether the record came whole from the registry.
  std::int32_t LoadStoredRecord(bool& fromRegistry);
  // ReloadLut's work; `lutRead` tells whether the named LUT file was read.
  std::int32_t ReloadLutImage(bool& lutRead);
  // The board's key under its current name; false when it cannot be opened.
  bool OpenStoredKey(orvik::win::RegistryKey& key, std::string& keyName);
  // Whether the cache still holds what a reload would read: the same key, still under the board's
  // name, and the same stamps.
  bool StoredStateUnchanged(const StoredRecordCache& cache);

  TarsaPreviewSettings record_{};
  CVexoCard2 board_;
  LutImage lutImage_{};
  bool opened_ = false;
  bool started_ = false;
  bool configured_ = false;
  bool controlHeld_ = false;
  std::int32_t boardNumber_ = 0;
  orvik::win::Semaphore ownLock_;   // unnamed, 1/1
  orvik::win::Semaphore cardLock_;  // "TarsaCard" + BoardNumber, opened with the board
  std::unique_ptr<StoredRecordCache> storedCache_;
  StoredRecordState loadState_ = StoredRecordState::Missing;
  std::string loadProblem_;
  StoredRecordFailure saveFailure_;
};
