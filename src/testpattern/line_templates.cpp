/*
 * Generates every line template as a component line of Y, Cb and Cr levels and packs it into
 * format-0 words, once for each of the three line widths. The standard number selects a width
 * entry. The width's standardDefinition flag then picks the level tables, and each builder shapes
 * its line from plateaus, a ramp or sine swings around the HD grey. TemplateSets builds all three
 * sets on its first call and keeps them in a function-local static. LineTemplateOf therefore hands
 * out spans into storage that lives until the program ends.
 */
#include "testpattern/line_templates.h"

#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "testpattern/component_line.h"
#include "testpattern/component_packing.h"

namespace {

struct TemplateWidth {
  std::uint32_t pixels;
  bool standardDefinition;  // SD colour-bar levels and the SD grey
};
// Order matters: TemplateWidthIndexOfStandard returns indices into this array, and TemplateSets
// builds its sets in the same order.
constexpr std::array<TemplateWidth, 3> kTemplateWidths = {
    {{1920, false}, {1280, false}, {720, true}}};

// Standards 0, 4 and 5 share the 1920-pixel entry, 1 takes the 1280-pixel one, and 2 and 3 take
// the 720-pixel one. Any other standard gets no index, which LineTemplateOf turns into an empty
// template.
std::optional<std::size_t> TemplateWidthIndexOfStandard(std::uint32_t standard) {
  switch (standard) {
    case 0:
    case 4:
    case 5:
      return 0;
    case 1:
      return 1;
    case 2:
    case 3:
      return 2;
    default:
      return std::nullopt;
  }
}

// ---- levels (Y, Cb, Cr) ----

constexpr ComponentLevel kWhite{940, 512, 512};
// The HD grey is also the centre of every burst and sweep swing, at every width including SD.
constexpr ComponentLevel kGreyHd{502, 512, 512};
constexpr ComponentLevel kGreySd{511, 512, 512};

using BarLevels = std::array<ComponentLevel, 8>;
// Each bar table lists eight levels from left to right, white first and black last; ColourBars
// starts entry n at the n-th eighth of the line.
constexpr BarLevels kBars100Hd = {{kWhite,
                                   {877, 64, 553},
                                   {754, 615, 64},
                                   {690, 167, 105},
                                   {314, 857, 919},
                                   {250, 409, 960},
                                   {127, 960, 471},
                                   kBlackLevel}};
constexpr BarLevels kBars100Sd = {{kWhite,
                                   {840, 64, 585},
                                   {678, 663, 64},
                                   {578, 215, 137},
                                   {426, 809, 887},
                                   {326, 361, 960},
                                   {164, 960, 439},
                                   kBlackLevel}};
constexpr BarLevels kBars75Hd = {{kWhite,
                                  {674, 176, 543},
                                  {581, 589, 176},
                                  {534, 253, 207},
                                  {251, 771, 817},
                                  {204, 435, 848},
                                  {111, 848, 481},
                                  kBlackLevel}};
constexpr BarLevels kBars75Sd = {{kWhite,
                                  {646, 176, 567},
                                  {525, 625, 176},
                                  {450, 289, 231},
                                  {335, 735, 793},
                                  {260, 399, 848},
                                  {139, 848, 457},
                                  kBlackLevel}};

// Check field: the pathological line pair of the serial link, and the lower half's grey.
constexpr ComponentLevel kCheckUpper{408, 768, 768};
constexpr ComponentLevel kCheckLower{272, 512, 512};
constexpr std::uint16_t kCheckFirstPixelY = 400;

// Multiburst references: everything at the top, then everything at the bottom.
constexpr ComponentLevel kBurstTopReference{940, 960, 960};
constexpr ComponentLevel kBurstBottomReference{64, 64, 64};
// Burst and sweep swing: 438 around the HD grey spans exactly 64 to 940.
constexpr double kBurstSwing = 438.0;
// Multiburst cycle lengths in pixels, rising in frequency from left to right.
constexpr std::array<double, 6> kBurstPeriods = {24.0, 12.0, 8.0, 6.0, 4.0, 3.0};
// Linesweep: from one cycle in 96 pixels at the left to one in 3 at the right.
constexpr double kSweepStartCyclesPerPixel = 1.0 / 96.0;
constexpr double kSweepEndCyclesPerPixel = 1.0 / 3.0;

// Multi Pattern P: just below black, black, just above black.
constexpr std::array<std::uint16_t, 3> kNearBlackYs = {4, 64, 124};

// Bars start after a few black pixels and step over this many pixels, so that the edges do not
// ring on the outputs' filters.
constexpr std::uint32_t kBarLeftBlackPixels = 8;
// This step length also shapes the multiburst reference steps.
constexpr std::uint32_t kBarEdgePixels = 8;
// Width of the black border at both ends of the flat field, whose steps are sharp because it
// passes edgePixels 0.
constexpr std::uint32_t kFlatFieldBlackPixels = 8;

ComponentLevel GreyOf(const TemplateWidth& width) {
  return width.standardDefinition ? kGreySd : kGreyHd;
}

// ---- shaping ----

struct Plateau {
  // Plateaus must come in rising firstPixel order, because PlateauLine only ever moves forward
  // through them.
  std::uint32_t firstPixel;
  ComponentLevel level;
};

// Linear mix rounded to the nearest integer: weight 0 gives from, and 1 gives to. For example,
// from 64 to 940 at weight 0.5 gives 64 + 876·0.5 = 502.
std::uint16_t Blend(std::uint16_t from, std::uint16_t to, double weight) {
  return static_cast<std::uint16_t>(std::lround(from + (static_cast<double>(to) - from) * weight));
}

// Each plateau holds its level from its first pixel up to the next plateau's. With edgePixels, the
// step into a plateau rises over that many pixels on a raised-cosine curve from its first pixel on.
ComponentLine PlateauLine(std::uint32_t pixels, std::span<const Plateau> plateaus,
                          std::uint32_t edgePixels) {
  ComponentLine line(pixels);
  std::size_t current = 0;
  // current only advances, so the scan costs constant time per pixel on average. A plateau that
  // starts at the same pixel as the next one is skipped at once.
  for (std::uint32_t x = 0; x < pixels; ++x) {
    while (current + 1 < plateaus.size() && plateaus[current + 1].firstPixel <= x) ++current;
    const Plateau& here = plateaus[current];
    ComponentLevel level = here.level;
    const std::uint32_t intoStep = x - here.firstPixel;
    // With edgePixels 0 the condition is never true, so there is no division by zero and every
    // step is sharp. The first plateau is never blended, because it has no predecessor.
    if (current > 0 && intoStep < edgePixels) {
      const ComponentLevel& from = plateaus[current - 1].level;
      // Raised cosine sampled at pixel centres. With 8 edge pixels, pixel 0 of the step gets
      // weight (1 − cos(π/16))/2 ≈ 0.0096 and pixel 7 gets ≈ 0.9904, so neither end repeats the
      // old or the new level exactly.
      const double weight =
          (1.0 - std::cos(std::numbers::pi * (intoStep + 0.5) / edgePixels)) / 2.0;
      level = {Blend(from.y, here.level.y, weight), Blend(from.cb, here.level.cb, weight),
               Blend(from.cr, here.level.cr, weight)};
    }
    line.SetPixel(x, level);
  }
  return line;
}

// Y = 502 + 438·sin(phase), rounded, so it stays within 64 to 940; phase 0 gives the grey itself.
std::uint16_t SwingAroundGrey(double phase) {
  return static_cast<std::uint16_t>(std::lround(kGreyHd.y + kBurstSwing * std::sin(phase)));
}

// ---- the templates ----

ComponentLine ColourBars(const TemplateWidth& width, const BarLevels& levels) {
  // barWidth rounds down, so any remainder of pixels/8 falls to the last (black) bar. Each bar is
  // 240 pixels wide at 1920 and 90 at 720.
  const std::uint32_t barWidth = width.pixels / 8;
  std::array<Plateau, 9> plateaus{};
  plateaus[0] = {0, kBlackLevel};
  // The first bar starts after the black lead-in, so it is kBarLeftBlackPixels narrower than the
  // others, and its rise from black is also shaped.
  plateaus[1] = {kBarLeftBlackPixels, levels[0]};
  for (std::uint32_t bar = 1; bar < 8; ++bar) plateaus[bar + 1] = {bar * barWidth, levels[bar]};
  return PlateauLine(width.pixels, plateaus, kBarEdgePixels);
}

// Y climbs from 64 at pixel 0 to 940 at the last pixel, and Cb and Cr together from 64 to 960. At
// 1920 pixels, pixel 959 gets Y 64 + lround(876·959/1919) = 502 and chroma 64 + 448 = 512.
ComponentLine Ramp(const TemplateWidth& width) {
  ComponentLine line(width.pixels);
  const double last = width.pixels - 1;
  for (std::uint32_t x = 0; x < width.pixels; ++x) {
    const auto y = static_cast<std::uint16_t>(64 + std::lround(876.0 * x / last));
    const auto c = static_cast<std::uint16_t>(64 + std::lround(896.0 * x / last));
    line.SetPixel(x, {y, c, c});
  }
  return line;
}

ComponentLine Multiburst(const TemplateWidth& width) {
  // A twelfth of the line at the top reference, a twelfth at the bottom reference, then grey for
  // the rest; block is 160 at 1920 pixels.
  const std::uint32_t block = width.pixels / 12;
  const Plateau plateaus[] = {
      {0, kBurstTopReference}, {block, kBurstBottomReference}, {2 * block, kGreyHd}};
  ComponentLine line = PlateauLine(width.pixels, plateaus, kBarEdgePixels);
  // Six slots after the references, each a burst with grey on either side.
  const std::uint32_t slot = (width.pixels - 2 * block) / kBurstPeriods.size();
  // At 1920 pixels, slot = (1920 − 320)/6 = 266 and gap = 33. Each burst therefore covers 200
  // pixels, the first one from 353 to 552. The last 4 pixels stay grey, because the six slots end
  // at 1916.
  const std::uint32_t gap = slot / 8;
  for (std::size_t b = 0; b < kBurstPeriods.size(); ++b) {
    const std::uint32_t start = 2 * block + static_cast<std::uint32_t>(b) * slot + gap;
    // The phase restarts at 0 on each burst's first pixel, so every burst begins at the grey
    // level.
    for (std::uint32_t x = start; x < start + slot - 2 * gap; ++x)
      line.SetY(x, SwingAroundGrey(2.0 * std::numbers::pi * (x - start) / kBurstPeriods[b]));
  }
  return line;
}

// Grey with a short pulse at each eighth of the line, marking the sweep's scale.
ComponentLine SweepMarkers(const TemplateWidth& width, std::uint16_t pulseY) {
  ComponentLine line(width.pixels);
  line.Fill(0, width.pixels, kGreyHd);
  // Pulses are 8 pixels wide at 1920, 5 at 1280 and 3 at 720, each centred on k/8 of the line. At
  // 1920 pixels the first pulse covers pixels 236 to 243.
  const std::uint32_t pulse = width.pixels / 240;
  for (std::uint32_t k = 1; k < 8; ++k)
    line.Fill(k * width.pixels / 8 - pulse / 2, pulse, {pulseY, 512, 512});
  return line;
}

ComponentLine Sweep(const TemplateWidth& width) {
  ComponentLine line(width.pixels);
  line.Fill(0, width.pixels, kGreyHd);
  // The frequency rises linearly from 1/96 to 1/3 cycles per pixel across the line. cycles is its
  // integral, start·x + rise·x²/2, so the phase stays continuous, and at x = pixels the frequency
  // start + rise·x reaches the end value.
  const double rise = (kSweepEndCyclesPerPixel - kSweepStartCyclesPerPixel) / width.pixels;
  for (std::uint32_t x = 0; x < width.pixels; ++x) {
    const double cycles = kSweepStartCyclesPerPixel * x + rise * x * x / 2.0;
    line.SetY(x, SwingAroundGrey(2.0 * std::numbers::pi * cycles));
  }
  return line;
}

ComponentLine CheckField(const TemplateWidth& width, ComponentLevel level, bool markFirstPixel) {
  ComponentLine line(width.pixels);
  line.Fill(0, width.pixels, level);
  if (markFirstPixel) line.SetY(0, kCheckFirstPixelY);
  return line;
}

ComponentLine FlatField(const TemplateWidth& width) {
  const Plateau plateaus[] = {{0, kBlackLevel},
                              {kFlatFieldBlackPixels, GreyOf(width)},
                              {width.pixels - kFlatFieldBlackPixels, kBlackLevel}};
  return PlateauLine(width.pixels, plateaus, 0);
}

// Grey over the first half, then one sixth each at Y 4, 64 and 124 with chroma 512. At 1920 pixels
// the steps fall at 960, 1280 and 1600.
ComponentLine MultiPatternLevels(const TemplateWidth& width) {
  const std::uint32_t p = width.pixels;
  const Plateau plateaus[] = {{0, GreyOf(width)},
                              {p * 3 / 6, {kNearBlackYs[0], 512, 512}},
                              {p * 4 / 6, {kNearBlackYs[1], 512, 512}},
                              {p * 5 / 6, {kNearBlackYs[2], 512, 512}}};
  return PlateauLine(p, plateaus, 0);
}

// Check fields 0 and 2 carry the first-pixel mark, 1 and 3 are the plain upper level, and 4 is the
// lower grey. Lead-in pulses are white and lead-out pulses black.
ComponentLine BuildTemplate(const TemplateWidth& width, LineTemplateId id) {
  const bool sd = width.standardDefinition;
  switch (id) {
    case LineTemplateId::kBars100:
      return ColourBars(width, sd ? kBars100Sd : kBars100Hd);
    case LineTemplateId::kBars75:
      return ColourBars(width, sd ? kBars75Sd : kBars75Hd);
    case LineTemplateId::kRamp:
      return Ramp(width);
    case LineTemplateId::kMultiburst:
      return Multiburst(width);
    case LineTemplateId::kSweepLeadIn:
      return SweepMarkers(width, kWhite.y);
    case LineTemplateId::kSweep:
      return Sweep(width);
    case LineTemplateId::kSweepLeadOut:
      return SweepMarkers(width, kBlackLevel.y);
    case LineTemplateId::kCheckField0:
    case LineTemplateId::kCheckField2:
      return CheckField(width, kCheckUpper, true);
    case LineTemplateId::kCheckField1:
    case LineTemplateId::kCheckField3:
      return CheckField(width, kCheckUpper, false);
    case LineTemplateId::kCheckField4:
      return CheckField(width, kCheckLower, false);
    case LineTemplateId::kFlatField:
      return FlatField(width);
    case LineTemplateId::kMultiPatternLevels:
      return MultiPatternLevels(width);
  }
  // Reached only for a value outside the enumerators; it returns a line constructed with just the
  // pixel count.
  return ComponentLine(width.pixels);
}

struct TemplateSet {
  std::uint32_t pixels = 0;
  // Indexed by the numeric LineTemplateId value.
  std::array<std::vector<std::uint32_t>, kLineTemplateCount> words;
};

TemplateSet BuildTemplateSet(const TemplateWidth& width) {
  TemplateSet set;
  set.pixels = width.pixels;
  // Format 0 lines are padded to whole blocks of 48 pixels (32 words).
  const std::uint32_t wordsPerLine = (width.pixels + 47) / 48 * 32;
  for (std::size_t id = 0; id < kLineTemplateCount; ++id) {
    std::vector<std::uint32_t>& words = set.words[id];
    // Sized to the padded length and zeroed before packing, so each template fills a full format-0
    // line.
    words.assign(wordsPerLine, 0);
    PackComponentLine(BuildTemplate(width, static_cast<LineTemplateId>(id)), width.pixels, 0,
                      width.standardDefinition, words);
  }
  return set;
}

const std::array<TemplateSet, 3>& TemplateSets() {
  // Built on the first call only; later calls return the same sets, so spans returned by
  // LineTemplateOf stay valid.
  static const std::array<TemplateSet, 3> sets = {BuildTemplateSet(kTemplateWidths[0]),
                                                  BuildTemplateSet(kTemplateWidths[1]),
                                                  BuildTemplateSet(kTemplateWidths[2])};
  return sets;
}

}  // namespace

LineTemplate LineTemplateOf(std::uint32_t standard, LineTemplateId id) {
  const std::optional<std::size_t> widthIndex = TemplateWidthIndexOfStandard(standard);
  const auto index = static_cast<std::size_t>(id);
  // An unknown standard, or an id at or past kLineTemplateCount, yields a default LineTemplate
  // with 0 pixels and empty words.
  if (!widthIndex || index >= kLineTemplateCount) return {};
  const TemplateSet& set = TemplateSets()[*widthIndex];
  return {set.pixels, set.words[index]};
}
