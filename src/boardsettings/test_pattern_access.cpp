// Test-pattern access: the preferences page lists the card's test patterns and uploads one. The
// layer draws nothing itself; each operation opens a pattern object of its own on the same board
// (a second driver connection, so the layer's own mappings and locked buffers stay as they are),
// uses it and closes it before returning.
#include <string_view>

#include "boardsettings/settings_messages.h"
#include "boardsettings/vexo_card2.h"
#include "testpattern/vexo_test_pattern.h"

namespace {

constexpr std::string_view kTestPatternNotFound = "Test Pattern Not Found";
constexpr std::string_view kTestPatternNotFoundText = "Test Pattern Not Found.";
// The pattern was found but did not reach the board (the frame write or the flip failed).
constexpr std::string_view kTestPatternNotLoaded = "Test Pattern Not Loaded";

// Every pattern the layer uploads carries all three components.
constexpr std::uint32_t kAllComponents = 7;

// Opens `pattern` on the board this layer holds: the same board number and type, no error display
// (the layer reports through lastError) and never a remote host.
bool OpenOnSameBoard(const CVexoDriverInterface& board, CVexoTestPattern& pattern) {
  return pattern.Open(board.GetBoardNumber(), /*displayErrors=*/false,
                      static_cast<std::int32_t>(board.GetBoardType()), /*hostName=*/nullptr);
}

}  // namespace

std::uint32_t CVexoCard2::GetNumTestPatterns() {
  if (!RequireOpen()) return 0;
  CVexoTestPattern pattern;
  // The catalogue is the pattern object's own list; it does not depend on the open succeeding.
  OpenOnSameBoard(*this, pattern);
  return static_cast<std::uint32_t>(pattern.PatternNames.size());
}

bool CVexoCard2::GetTestPatternName(std::uint32_t index, std::span<char> text) {
  // No room for a text fails as a missing out-parameter does.
  if (text.empty()) return Fail(kBoardNotOpened);
  if (!RequireOpen()) {
    CopyText(text, kBoardNotOpenedDescription);
    return false;
  }
  CVexoTestPattern pattern;
  OpenOnSameBoard(*this, pattern);
  if (index >= pattern.PatternNames.size()) {
    CopyText(text, kTestPatternNotFoundText);
    return Fail(kTestPatternNotFound);
  }
  CopyText(text, pattern.PatternNames[index]);
  return true;
}

bool CVexoCard2::LoadTestPattern(std::uint32_t index, std::uint32_t format) {
  if (!RequireOpen()) return false;
  CVexoTestPattern pattern;
  if (!OpenOnSameBoard(*this, pattern)) return Fail(kCouldNotOpenBoard);
  if (index >= pattern.PatternNames.size()) return Fail(kTestPatternNotFound);

  const std::uint32_t channel = identity.outputChannel;
  // The channel takes the pattern's format before the routing that follows from it; the pattern
  // object selects it once more when it shows the frame.
  SetFrameBufferFormat(channel, format, /*keepBitfile=*/false);
  // Routed for the pattern's format whatever applyFlag says: a pattern is uploaded to be seen.
  if (hasMixerRegisters) ApplyOutputRouting(format, settings.lutEnabled != 0);

  pattern.SetPatternChannel(channel);
  pattern.UseDma = true;
  pattern.SetPatternFormat(format);
  pattern.SetPatternMask(kAllComponents);
  // A pattern that never reached the board is not reported as shown.
  if (!pattern.DownloadTestPattern(index)) return Fail(kTestPatternNotLoaded);
  return true;
}
