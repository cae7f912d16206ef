// CVexoTestPattern: draws one of the thirteen test patterns into a frame of the card's memory, in
// the frame-buffer format of the output channel, and puts that frame on the output. Every pattern
// is built as lines of 10-bit Y, Cb, Cr, each line packed into the frame-buffer format; the frame
// is written to the channel's host-access frame and the channel's frames are flipped.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "card/vexo_status.h"
#include "testpattern/component_line.h"
#include "testpattern/pattern_frame.h"

class CVexoTestPattern : public CVexoStatus {
 public:
  CVexoTestPattern();
  CVexoTestPattern(std::uint16_t number, bool showErrors, std::uint32_t boardTypeMask,
                   const char* hostName = nullptr);
  ~CVexoTestPattern() override;

  // 1, 2, 9 and 10 are kept; any other channel becomes 1.
  void SetPatternChannel(std::uint32_t channel);
  // Bit 0 Y, bit 1 Cb, bit 2 Cr; higher bits are dropped.
  void SetPatternMask(std::uint32_t mask);
  void SetPatternFormat(std::uint32_t format);

  // Draws and shows a pattern; false for a number past the catalogue or when any step fails.
  bool DownloadTestPattern(std::uint32_t patternNumber);
  bool DownloadBorderTestPattern();

  // Packs a component line of `pixels` into one line of PatternFormat for the board's current
  // standard. Another format: the failure goes to DisplayError and `packed` is left as it was.
  bool PackComponentLine(const ComponentLine& line, std::uint32_t pixels,
                         std::span<std::uint32_t> packed);

  std::vector<std::string> PatternNames;
  std::uint32_t PatternMask = 7;
  std::uint32_t PatternFormat = 0;
  std::uint32_t PatternChannel = 1;
  bool UseDma = true;
  bool ShowFrame = true;

 private:
  // The frame of the board's current standard, frame geometry and VANC state in PatternFormat,
  // zero-filled; no frame (message shown) when the card cannot hold it or the format cannot be
  // drawn.
  std::optional<PatternFrame> NewPatternFrame();
  // Standard and shape as the board says, before any check.
  std::uint32_t ReadStandard();
  RasterShape ReadRasterShape(std::uint32_t standard);
  bool CheckPatternFrame(const RasterShape& shape);

  bool PackLine(const ComponentLine& line, PatternFrame& frame, std::span<std::uint32_t> packed);
  // Lines 0 to V - 1 of the frame black.
  bool DrawBlackVancLines(PatternFrame& frame);

  bool DownloadStoredTestPattern(std::uint32_t patternNumber);
  bool DownloadBlackTestPattern();
  bool DownloadSlantRampTestPattern();
  bool DownloadVerticalSweepTestPattern();
  bool DownloadZonePlateTestPattern();

  // Writes the frame into the channel's host-access frame, selects the channel's format and, with
  // ShowFrame, flips the channel's frames so that it goes out.
  bool WriteAndShowFrame(PatternFrame& frame);
};
