// The card's numbering of video standards (register 0 bits 7-9), frame geometries (register 0
// bits 3-6) and video formats (the register format code a catalogue entry carries): the codes every
// layer names, defined once.
#pragma once

#include <cstdint>

// ---- video standards ----

enum VexoStandard : std::uint32_t {
  kStandard1080 = 0,  // 1080-line interlaced or segmented
  kStandard720 = 1,
  kStandard525 = 2,
  kStandard625 = 3,
  kStandard1080Progressive = 4,
  kStandard2K = 5,
  kStandardNone = 6,  // a format number without register fields
};

// ---- frame geometries ----

// Geometry 10 holds 2048 pixels a line. Geometries 16 and 17 exist only on boards with extended
// geometries (register 267 bit 3), which turns 0 into 16 and 10 into 17.
inline constexpr std::uint32_t kGeometryWide = 10;
inline constexpr std::uint32_t kGeometryExtendedFromZero = 16;
inline constexpr std::uint32_t kGeometryExtendedFromWide = 17;

// The high-definition geometries, whose frames are larger on the boards whose frame size varies.
constexpr bool IsHDGeometry(std::uint32_t geometry) noexcept {
  return geometry == 8 || geometry == 10 || geometry == 11 || geometry == 12 || geometry == 13;
}

// ---- video format codes ----

// The two SD standards as the catalogues list them.
inline constexpr std::uint32_t kFormat525 = 32;
inline constexpr std::uint32_t kFormat625 = 33;
constexpr bool IsSDFormat(std::uint32_t formatCode) noexcept {
  return formatCode == kFormat525 || formatCode == kFormat625;
}
// 525 and 625 lines in every variant the card knows.
constexpr bool IsStandardDefinitionFormat(std::uint32_t formatCode) noexcept {
  return formatCode >= 32 && formatCode <= 37;
}
constexpr bool IsHighDefinitionFormat(std::uint32_t formatCode) noexcept {
  return formatCode >= 1 && formatCode <= 30;
}
// 1080-line progressive at 50, 59.94 and 60: a keyer board carries them only as dual link, with
// its channel-2 picture off.
constexpr bool Is1080pHighRateFormat(std::uint32_t formatCode) noexcept {
  return formatCode >= 18 && formatCode <= 20;
}
// The high-speed dual-link 2K formats.
constexpr bool IsHSDLFormat(std::uint32_t formatCode) noexcept {
  return formatCode == 64 || formatCode == 65;
}
