// Patterns 0 to 7: line templates laid over the active picture segment by segment.
#include <algorithm>
#include <vector>

#include "testpattern/component_packing.h"
#include "testpattern/pattern_catalogue.h"
#include "testpattern/vexo_test_pattern.h"

namespace {

// Standard 4 is the second set of 1080-line formats: same lines as standard 0.
constexpr std::uint32_t kSecond1080Standard = 4;

// The components PatternMask leaves out are drawn at their black level.
void ApplyComponentMask(std::uint32_t mask, std::uint32_t pixels, ComponentLine& line) {
  if (mask == 7) return;
  for (std::uint32_t x = 0; x < pixels; ++x) {
    if ((mask & 1) == 0) line.SetY(x, kBlackLevel.y);
    if (x % 2 == 0)
      line.SetChroma(x, (mask & 2) != 0 ? line.Cb(x) : kBlackLevel.cb,
                     (mask & 4) != 0 ? line.Cr(x) : kBlackLevel.cr);
  }
}

}  // namespace

bool CVexoTestPattern::DownloadStoredTestPattern(std::uint32_t patternNumber) {
  const StoredPattern* pattern = FindStoredPattern(patternNumber);
  if (pattern == nullptr) return false;
  std::optional<PatternFrame> frame = NewPatternFrame();
  if (!frame) return false;
  const std::uint32_t standard = frame->Standard();
  if (standard >= kStoredPatternStandards) return false;
  const RasterShape& shape = frame->Shape();

  if (!DrawBlackVancLines(*frame)) return false;
  std::vector<std::uint32_t> packed(shape.wordsPerLine, 0);
  const std::uint32_t segmentStandard = standard == kSecond1080Standard ? 0 : standard;
  for (const PatternSegment& segment : pattern->byStandard[segmentStandard].Used()) {
    const LineTemplate lineTemplate = LineTemplateOf(standard, segment.lineTemplate);
    // A raster wider than its template (the 2K standard and the 2048-pixel 1080 geometry) keeps
    // its right-hand pixels black.
    const std::uint32_t pixels = std::min(shape.pixelsPerLine, lineTemplate.pixels);
    ComponentLine line;
    UnpackFormat0Line(lineTemplate.words, pixels, line);
    ApplyComponentMask(PatternMask, pixels, line);
    if (!PackLine(line, *frame, packed)) return false;
    frame->RepeatLine(packed, shape.firstActiveLine + segment.firstLine,
                      shape.firstActiveLine + segment.lastLine);
  }
  return WriteAndShowFrame(*frame);
}
