// The card's output video format is five fields, not one value: standard, frame geometry and
// frame-rate code (register 0), progressive bit (register 0 bit 15) and the format flag held by the
// driver in register 10260. This table moves a video-format number to those fields and back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "cardmodel/video_codes.h"

struct VideoFormatFields {
  std::uint32_t standard = 0;
  std::uint32_t geometry = 0;
  std::uint32_t rateCode = 0;
  std::uint32_t progressive = 0;
  std::uint32_t formatFlag = 0;
  friend bool operator==(const VideoFormatFields&, const VideoFormatFields&) = default;
};

struct VideoFormatRow {
  std::uint32_t format;
  VideoFormatFields fields;
};

// Highest video-format number the card knows.
inline constexpr std::uint32_t kLastVideoFormat = 91;

// The register fields of a video-format number; empty for a number without fields (0, 31, 38-63,
// 69-79, above 91).
std::optional<VideoFormatFields> FieldsOfVideoFormat(std::uint32_t format);

// Every row of the table, in format order (for tools and tests that walk the table).
std::span<const VideoFormatRow> VideoFormatRows();

// The format the fields read back as. On no format: 0, and `error` names the standard's fault in
// the card's own words ("Unsupported 720 frame rate requested." ...).
struct FormatFromFields {
  std::uint32_t format = 0;
  std::string_view error;
};
FormatFromFields VideoFormatFromFields(const VideoFormatFields& fields);

// Line-count class of a format: 1080, 720, 525, 625, 1556, or 0 when it has none.
std::uint32_t LinesOfVideoFormat(std::uint32_t format);
// The sign of LinesOfVideoFormat(a) - LinesOfVideoFormat(b).
std::int32_t CompareLinesOfVideoFormats(std::uint32_t a, std::uint32_t b);
