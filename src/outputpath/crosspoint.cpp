/*
 * Maps the numbers a crosspoint field holds to the Source enumerators, and each source to the
 * phrase a connector's route uses for it. Both lookups scan one table.
 */
#include "crosspoint.h"

#include <array>
#include <utility>

namespace orvik::outputpath {
namespace {

// The table holds one entry for each of the sixteen Source enumerators. A number missing here is
// not a source the output path knows, so SourceOfNumber gives empty for it and SourceName gives
// its fallback phrase.
constexpr std::array<std::pair<Source, std::string_view>, 16> kSources{{
    {Source::None, "no source"},
    {Source::ColourStage1YCbCr, "the first colour-space stage (YCbCr)"},
    {Source::Converter, "the format converter (second picture)"},
    {Source::CompressedStage, "the compressed-format stage"},
    {Source::FrameStoreYCbCr, "the frame store (YCbCr)"},
    {Source::DualLink, "the dual-link stage"},
    {Source::ColourStage1Key, "the first colour-space stage (key)"},
    {Source::KeyStoreYCbCr, "channel 2's frame store (YCbCr)"},
    {Source::ColourStage2YCbCr, "the second colour-space stage (YCbCr)"},
    {Source::ColourStage2Key, "the second colour-space stage (key)"},
    {Source::Mixer, "the mixer"},
    {Source::Lut, "the LUT"},
    {Source::ColourStage1Rgb, "the first colour-space stage (RGB)"},
    {Source::FrameStoreRgb, "the frame store (RGB)"},
    {Source::KeyStoreRgb, "channel 2's frame store (RGB)"},
    {Source::ColourStage2Rgb, "the second colour-space stage (RGB)"},
}};

}  // namespace

// The table is scanned linearly. Any value above 255, or any 8-bit value without an entry, such as
// 9, gives empty.
std::optional<Source> SourceOfNumber(std::uint32_t number) {
  for (const auto& [source, name] : kSources) {
    if (static_cast<std::uint32_t>(source) == number) return source;
  }
  return std::nullopt;
}

std::string_view SourceName(Source source) {
  for (const auto& [known, name] : kSources) {
    if (known == source) return name;
  }
  return "an unknown source";
}

}  // namespace orvik::outputpath
