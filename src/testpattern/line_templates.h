// The line templates of the stored test patterns: one picture line each, kept in the packing of
// frame-buffer format 0. There is one set per line width: 1920 pixels (the 1080-line standards and
// the 2K standard), 1280 pixels (720 lines) and 720 pixels (525 and 625 lines, with SD levels).
// The sets are generated once, on first use, from the plateaus each template is made of.
#pragma once

#include <cstdint>
#include <span>

enum class LineTemplateId : std::uint8_t {
  kBars100,
  kBars75,
  kRamp,
  kMultiburst,
  kSweepLeadIn,   // Linesweep A: grey with short white pulses
  kSweep,         // Linesweep S: the frequency sweep
  kSweepLeadOut,  // Linesweep B: grey with short black pulses
  kCheckField0,
  kCheckField1,
  kCheckField2,
  kCheckField3,
  kCheckField4,
  kFlatField,
  kMultiPatternLevels,  // Multi Pattern P: grey half, then the three levels around black
};
inline constexpr std::size_t kLineTemplateCount = 14;

struct LineTemplate {
  std::uint32_t pixels = 0;
  std::span<const std::uint32_t> words;  // format 0
};

// The template of a video standard (0-5; standard 5 takes the 1920-pixel set); empty words for a
// standard without templates.
LineTemplate LineTemplateOf(std::uint32_t standard, LineTemplateId id);
