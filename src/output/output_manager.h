// The single, process-wide output manager: the host's face of one output engine (output_engine.h)
// that opens every board it can (at most 8), keeps one card output per open board and fans each
// host image out to all of them. Per board number there are
// three named semaphores ("TarsaCard", "TarsaAudio", "TarsaControl" + the number) shared by every
// process on the computer that drives the boards; a process owns a board's output only while it
// holds all three, and nothing ever waits for them. The board number, the lock names and the rule
// for which boards are driven are those of board_ownership.h: a card output's frames take the
// locks of its own board number, whatever table slot it sits in.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "board_ownership.h"
#include "card_output.h"
#include "output_engine.h"
#include "preview_settings.h"

inline constexpr int kMaxCardOutputs = orvik::output::kMaxDrivenBoards;
inline constexpr std::int32_t kOutputManagerOk = 0;
inline constexpr std::int32_t kOutputManagerFailed = -2;
inline constexpr std::int32_t kNoOutputManager = 1;
inline constexpr std::int32_t kNoCardOpened = 200006;
inline constexpr std::int32_t kStagingUnavailable = 10003;
// The board-type mask of the scan: local boards of types 2, 4 and 8, boards in another computer of
// types 64 and 128.
inline constexpr std::uint32_t kOutputBoardTypeMask = 0xCE;

class DFPreviewWnd {
 public:
  DFPreviewWnd();
  ~DFPreviewWnd();
  DFPreviewWnd(const DFPreviewWnd&) = delete;
  DFPreviewWnd& operator=(const DFPreviewWnd&) = delete;

  // `frame`: packed 8-bit B, G, R, bottom row first, rows without padding; null shows an all-zero
  // frame on every board that can be owned. The rows of `frame` may be reordered on the way.
  std::int32_t SendFrame(std::uint8_t* frame, std::int32_t width, std::int32_t height);
  std::int32_t OpenCards();
  void CloseCards();
  std::int32_t LoadSettings();
  std::int32_t SaveSettings();
  std::int32_t DefaultSettings(PreviewWndSettings* record);

  bool Opened = false;
  std::int32_t CardCount = 0;
  std::int32_t SelectedCard = 0;
  PreviewWndSettings Settings{};

  // The engine behind the manager; its boards are the manager's cards.
  orvik::output::OutputEngine& Engine() { return engine_; }

 private:
  orvik::output::OutputEngine engine_;
};

// The manager of this process, or null.
DFPreviewWnd* OutputManager();
// The card output at table position `position` (0 to 7), or null.
CardOutput* CardOutputAt(std::int32_t position);

// 0 when a manager exists or was made with at least one open card, -2 when it cannot be made,
// 200006 when no card opened (nothing is left behind).
std::int32_t CreateOutputManager();
// 1 without a manager, else 0.
std::int32_t DestroyOutputManager();
// 1 without a manager, else what the manager's SendFrame answers.
std::int32_t OutputFrame(std::uint8_t* frame, std::int32_t width, std::int32_t height);
