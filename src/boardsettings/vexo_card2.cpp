/*
 * Covers the settings layer's lifecycle and plain accessors: zeroed construction, closing, failure
 * texts, byte copies of the identity and settings records, the index getters, and board-ID
 * resolution for boards that carry other boards' personalities. Most calls pass through
 * RequireOpen, which on a closed board leaves the closed-board text in lastError through Fail. The
 * index getters all share StoreIndex.
 */
#include "boardsettings/vexo_card2.h"

#include <cstring>

#include "boardsettings/settings_messages.h"
#include "cardmodel/capabilities.h"

namespace {
constexpr std::string_view kNoTypeText = "No Type.";
}  // namespace

CVexoCard2::CVexoCard2() : identity{}, settings{}, boardTypeText{}, lastError{} {
  // The records are filled by OpenBoard; until then they hold zeros rather than stale memory.
  CopyText(boardTypeText, kNoTypeText);
}

// Closing goes through CloseBoard, so destroying an object that never opened a board leaves Board
// Not Opened in lastError and calls no Close.
CVexoCard2::~CVexoCard2() { CloseBoard(); }

bool CVexoCard2::Fail(std::string_view message) {
  CopyText(lastError, message);
  return false;
}

bool CVexoCard2::RequireOpen() {
  if (IsOpen()) return true;
  return Fail(kBoardNotOpened);
}

std::string_view CVexoCard2::GetLastError() const noexcept { return TextOf(lastError); }

// A null index cannot receive the fallback 0, so it only records the failure; a closed board gets
// 0 and false.
bool CVexoCard2::StoreIndex(std::uint32_t* index, std::uint32_t value) {
  if (index == nullptr) return Fail(kBoardNotOpened);
  if (!RequireOpen()) {
    *index = 0;
    return false;
  }
  *index = value;
  return true;
}

bool CVexoCard2::CloseBoard() {
  if (!RequireOpen()) return false;
  return Close();
}

bool CVexoCard2::GetBoardDescription(std::span<char> buffer) {
  if (!RequireOpen()) {
    CopyText(buffer, kBoardNotOpenedDescription);
    return false;
  }
  CopyText(buffer, TextOf(identity.description));
  return true;
}

bool CVexoCard2::GetBoardIdentity(BoardIdentity* out) {
  if (out == nullptr || !RequireOpen()) return Fail(kBoardNotOpened);
  // The whole packed record is copied as bytes, so no unaligned field is touched through a typed
  // pointer.
  std::memcpy(out, &identity, sizeof identity);
  return true;
}

bool CVexoCard2::GetSettings(BoardSettings* out) {
  if (out == nullptr || !RequireOpen()) return Fail(kBoardNotOpened);
  std::memcpy(out, &settings, sizeof settings);
  return true;
}

bool CVexoCard2::SetSettings(const BoardSettings* in) {
  if (in == nullptr || !RequireOpen()) return Fail(kBoardNotOpened);
  // Skips the copy when the caller passes this object's own record, since memcpy on overlapping
  // regions is undefined.
  if (in != &settings) std::memcpy(&settings, in, sizeof settings);
  return true;
}

// Example: kVexoF2 with kPurposeRouting resolves to kTarsaB1, with kPurposeOwnID stays kVexoF2,
// and with any other purpose, such as kPurposeSDI1Output, becomes kTarsaA3; kVexoF4 gives kTarsaD2
// only for audio. Other IDs pass through unchanged.
std::uint32_t CVexoCard2::ResolveBoardID(std::uint32_t boardID, std::uint32_t purpose) noexcept {
  // Two boards carry the personalities of others: they use the catalogues of the board they act
  // as, except where a purpose needs their own behaviour.
  using namespace board_model;
  if (boardID == kVexoF2) {
    if (purpose == kPurposeRouting || purpose == kPurposeRoutingSecond) return kTarsaB1;
    if (purpose == kPurposeOwnID) return kVexoF2;
    return kTarsaA3;
  }
  if (boardID == kVexoF4) {
    if (purpose == kPurposeAudio) return kTarsaD2;
    if (purpose == kPurposeOwnID) return kVexoF4;
    return kTarsaB1;
  }
  return boardID;
}

bool CVexoCard2::GetVideoFormatIndex(std::uint32_t* index) {
  return StoreIndex(index, settings.videoFormatIndex);
}
bool CVexoCard2::GetConverterFormatIndex(std::uint32_t* index) {
  return StoreIndex(index, settings.converterFormatIndex);
}
bool CVexoCard2::GetSecondaryFormatIndex(std::uint32_t* index) {
  return StoreIndex(index, settings.secondaryFormatIndex);
}
bool CVexoCard2::GetConvertModeIndex(std::uint32_t* index) {
  return StoreIndex(index, settings.convertModeIndex);
}
bool CVexoCard2::GetAnalogOutputIndex(std::uint32_t* index) {
  return StoreIndex(index, settings.analogOutputIndex);
}
bool CVexoCard2::GetSDI1OutputIndex(std::uint32_t* index) {
  return StoreIndex(index, settings.sdi1OutputIndex);
}
bool CVexoCard2::GetSDI2OutputIndex(std::uint32_t* index) {
  return StoreIndex(index, settings.sdi2OutputIndex);
}
bool CVexoCard2::GetVideoInputIndex(std::uint32_t* index) {
  return StoreIndex(index, settings.videoInputIndex);
}
bool CVexoCard2::GetReferenceIndex(std::uint32_t* index) {
  return StoreIndex(index, settings.referenceIndex);
}
bool CVexoCard2::GetRGBLevelIndex(std::uint32_t* index) {
  return StoreIndex(index, settings.rgbLevelIndex);
}
