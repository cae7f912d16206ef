// What a board holds now, read from its registers and nothing else: the video format its fields
// form, channel 1's frame-buffer format and output frame, whether the colour-correction LUT is
// switched in, and the crosspoint routing in words. `status`, `settings`, `format` and the
// monitor's overlay all show this one reading, so that no two of them can disagree about a board;
// what the output engine last wrote (its statistics record) is shown as that, beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "card/vexo_card.h"

namespace orvik::cli {

// A board whose format fields form no format (a fresh one, say), and how to give it one.
inline constexpr std::string_view kNoFormatText =
    "no format: set one with `orvik-card set format 1080i50` or `orvik-host prefs set "
    "primary-format=1080i50`";

struct RoutingWords {
  std::string sdi1;
  std::string secondName;  // "SDI2" or "HDMI"
  std::string second;
  std::string analog;
};

enum class FormatState { Unreadable, NoFormat, Known };

struct BoardHolding {
  FormatState formatState = FormatState::Unreadable;
  std::uint32_t videoFormat = 0;                   // its code, when Known
  std::optional<std::uint32_t> frameBufferFormat;  // channel 1
  std::optional<std::uint32_t> outputFrame;        // channel 1
  bool hasLut = false;
  // Register 68 bits 17-18, the colour-correction mode: 1 while the LUT is in the picture's path.
  // The LUT's input field (136.0) is no guide: switching the LUT off leaves it as it was.
  std::optional<bool> lutOn;
  std::optional<RoutingWords> routing;  // boards with a crosspoint only
};

BoardHolding ReadBoardHolding(CVexoCard& card, std::uint32_t boardID);

// The catalogue's text of a register format code; "unknown format" for a code it lacks.
std::string FormatTextOfCode(std::uint32_t code);
// "1920x1080 @ 25.00i (format 1)", "no format" (kNoFormatText tells how to set one), or
// "unreadable".
std::string FormatWords(const BoardHolding& holding);
// "on", "off", "none on this board" or "unreadable".
std::string_view LutWords(const BoardHolding& holding);
// "SDI1 <- frame store 1 (YCbCr), SDI2 <- ..., analog <- ..." or the fixed routing's words.
std::string RoutingLine(const BoardHolding& holding);

// {"videoFormat": {"code", "text"} or null, "videoFormatProblem" (no format only),
// "frameBufferFormat", "outputFrame", "lut" (null where the board has none), "routing"}.
nlohmann::ordered_json HoldingJson(const BoardHolding& holding);
// The lines a listing shows of it, each behind `indent`: video, and routing.
std::string HoldingText(const BoardHolding& holding, std::string_view indent);

}  // namespace orvik::cli
