/*
 * Translates between video format numbers and the five register fields that hold a format:
 * standard, geometry, rate code, progressive bit and format flag. FieldsOfVideoFormat looks a
 * number up in the constant row table. VideoFormatFromFields goes the other way through
 * per-standard switches that are written separately from the table, and it returns 0 with an error
 * text when nothing fits. LinesOfVideoFormat and CompareLinesOfVideoFormats class formats by line
 * count through a separate range list. All the data is constant, so the functions share no
 * changing state.
 */
#include "card/video_format_table.h"

#include <algorithm>
#include <array>

namespace {

// Builds one row: the format number, then its fields in the order VideoFormatFields holds them.
constexpr VideoFormatRow Row(std::uint32_t format, std::uint32_t standard, std::uint32_t geometry,
                             std::uint32_t rateCode, std::uint32_t progressive,
                             std::uint32_t formatFlag) {
  return {format, {standard, geometry, rateCode, progressive, formatFlag}};
}

// format, standard, geometry, rate code, progressive bit, driver register 10260
constexpr std::array kVideoFormatTable = {
    Row(1, 0, 0, 5, 0, 0),    Row(2, 0, 0, 4, 0, 0),    Row(3, 0, 0, 3, 0, 0),
    Row(4, 1, 1, 2, 0, 1),    Row(5, 1, 1, 1, 0, 1),    Row(6, 0, 0, 7, 0, 1),
    Row(7, 0, 0, 6, 0, 1),    Row(8, 4, 0, 4, 0, 1),    Row(9, 4, 0, 3, 0, 1),
    Row(10, 4, 0, 5, 0, 1),   Row(11, 4, 0, 7, 0, 1),   Row(12, 4, 0, 6, 0, 1),
    Row(13, 4, 10, 7, 0, 1),  Row(14, 4, 10, 6, 0, 1),  Row(15, 0, 10, 7, 0, 1),
    Row(16, 0, 10, 6, 0, 1),  Row(17, 1, 1, 8, 0, 1),   Row(18, 0, 0, 5, 1, 1),
    Row(19, 0, 0, 4, 1, 1),   Row(20, 0, 0, 3, 1, 1),   Row(21, 1, 1, 7, 0, 1),
    Row(22, 1, 1, 5, 0, 1),   Row(23, 4, 0, 8, 0, 1),   Row(24, 4, 0, 2, 0, 1),
    Row(25, 4, 0, 1, 0, 1),   Row(26, 4, 10, 5, 0, 1),  Row(27, 0, 10, 5, 0, 1),
    Row(28, 0, 0, 5, 0, 1),   Row(29, 0, 0, 4, 0, 1),   Row(30, 0, 0, 3, 0, 1),
    Row(32, 2, 2, 4, 0, 0),   Row(33, 3, 3, 5, 0, 0),   Row(34, 2, 2, 7, 0, 1),
    Row(35, 2, 2, 6, 0, 1),   Row(36, 2, 2, 4, 0, 1),   Row(37, 3, 3, 5, 0, 1),
    Row(64, 5, 11, 14, 0, 1), Row(65, 5, 11, 13, 0, 1), Row(66, 5, 11, 7, 0, 1),
    Row(67, 5, 11, 6, 0, 1),  Row(68, 5, 11, 5, 0, 1),  Row(80, 0, 16, 7, 0, 1),
    Row(81, 0, 16, 6, 0, 1),  Row(82, 0, 16, 5, 0, 1),  Row(83, 4, 16, 7, 0, 1),
    Row(84, 4, 16, 6, 0, 1),  Row(85, 4, 16, 5, 0, 1),  Row(86, 0, 17, 7, 0, 1),
    Row(87, 0, 17, 6, 0, 1),  Row(88, 0, 17, 5, 0, 1),  Row(89, 4, 17, 7, 0, 1),
    Row(90, 4, 17, 6, 0, 1),  Row(91, 4, 17, 5, 0, 1),
};
// Keeps the rows in ascending format order at compile time. A duplicate number would still pass,
// and find would then return the first such row.
static_assert(std::ranges::is_sorted(kVideoFormatTable, {}, &VideoFormatRow::format));

// Indexed by standard number, with numbers at or above 6 taking the last text. For example,
// standard 2, which the table gives to formats 32-36, picks the 525 text.
constexpr std::array<std::string_view, 7> kUnsupportedRateTexts = {
    "Unsupported standard 1080 frame rate requested.", "Unsupported 720 frame rate requested.",
    "Unsupported 525 frame rate requested.",           "Unsupported 625 frame rate requested.",
    "Unsupported 1080p frame rate requested.",         "Unsupported 2K frame rate requested.",
    "Unsupported video standard requested.",
};

// 1080-line formats whose geometry picks the wide (10) or extended (16, 17) raster.
std::uint32_t ByGeometry(std::uint32_t geometry, std::uint32_t wide, std::uint32_t extendedFromZero,
                         std::uint32_t extendedFromWide, std::uint32_t otherwise) {
  // Geometries other than the three named ones, including 0, take the otherwise value.
  switch (geometry) {
    case kGeometryWide:
      return wide;
    case kGeometryExtendedFromZero:
      return extendedFromZero;
    case kGeometryExtendedFromWide:
      return extendedFromWide;
    default:
      return otherwise;
  }
}

// At rates 3 and 4 the progressive bit is checked before the flag. For example, rate 5, geometry
// 16, progressive 0 gives 82, which agrees with the table's row 82.
std::uint32_t Format1080(const VideoFormatFields& f) {
  const bool p = f.progressive != 0;
  const bool flag = f.formatFlag != 0;
  switch (f.rateCode) {
    case 3:
      return p ? 20 : flag ? 30 : 3;
    case 4:
      return p ? 19 : flag ? 29 : 2;
    case 5:
      if (p) return 18;
      return ByGeometry(f.geometry, 27, 82, 88, flag ? 28 : 1);
    case 6:
      return ByGeometry(f.geometry, 16, 81, 87, 7);
    case 7:
      return ByGeometry(f.geometry, 15, 80, 86, 6);
    default:
      return 0;
  }
}

std::uint32_t Format720(const VideoFormatFields& f) {
  switch (f.rateCode) {
    case 1:
      return 5;
    case 2:
      return 4;
    case 5:
      return 22;
    case 7:
      return 21;
    case 8:
      return 17;
    default:
      return 0;
  }
}

std::uint32_t Format525(const VideoFormatFields& f) {
  switch (f.rateCode) {
    case 4:
      return f.formatFlag != 0 ? 36 : 32;
    case 6:
      return 35;
    case 7:
      return 34;
    default:
      return 0;
  }
}

// The 625 standard picks only by the format flag, and the rate code is not consulted.
std::uint32_t Format625(const VideoFormatFields& f) { return f.formatFlag != 0 ? 37 : 33; }

std::uint32_t Format1080Progressive(const VideoFormatFields& f) {
  switch (f.rateCode) {
    case 1:
      return 25;
    case 2:
      return 24;
    case 3:
      return 9;
    case 4:
      return 8;
    case 5:
      return ByGeometry(f.geometry, 26, 85, 91, 10);
    case 6:
      return ByGeometry(f.geometry, 14, 84, 90, 12);
    case 7:
      return ByGeometry(f.geometry, 13, 83, 89, 11);
    case 8:
      return 23;
    default:
      return 0;
  }
}

std::uint32_t Format2K(const VideoFormatFields& f) {
  switch (f.rateCode) {
    case 5:
      return 68;
    case 6:
      return 67;
    case 7:
      return 66;
    case 13:
      return 65;
    case 14:
      return 64;
    default:
      return 0;
  }
}

}  // namespace

// A linear search over the rows; a number with no row gives an empty result, which SetVideoFormat
// refuses.
std::optional<VideoFormatFields> FieldsOfVideoFormat(std::uint32_t format) {
  const auto* row = std::ranges::find(kVideoFormatTable, format, &VideoFormatRow::format);
  if (row == kVideoFormatTable.end()) return std::nullopt;
  return row->fields;
}

std::span<const VideoFormatRow> VideoFormatRows() { return kVideoFormatTable; }

FormatFromFields VideoFormatFromFields(const VideoFormatFields& fields) {
  std::uint32_t format = 0;
  switch (fields.standard) {
    case kStandard1080:
      format = Format1080(fields);
      break;
    case kStandard720:
      format = Format720(fields);
      break;
    case kStandard525:
      format = Format525(fields);
      break;
    case kStandard625:
      format = Format625(fields);
      break;
    case kStandard1080Progressive:
      format = Format1080Progressive(fields);
      break;
    case kStandard2K:
      format = Format2K(fields);
      break;
    default:
      break;
  }
  if (format != 0) return {format, {}};
  // Reached whenever the per-standard switch gives 0, either through an unknown rate or an unknown
  // standard.
  const std::size_t text = std::min<std::size_t>(fields.standard, kUnsupportedRateTexts.size() - 1);
  return {0, kUnsupportedRateTexts[text]};
}

// The ranges don't overlap, so their order doesn't matter. For example, format 26 falls in 23-30
// and gives 1080, while a number in no range, such as 31, gives 0.
std::uint32_t LinesOfVideoFormat(std::uint32_t format) {
  struct Range {
    std::uint32_t first, last, lines;
  };
  constexpr std::array kLineClasses = {
      Range{1, 3, 1080},  Range{6, 16, 1080}, Range{18, 20, 1080}, Range{23, 30, 1080},
      Range{4, 5, 720},   Range{17, 17, 720}, Range{21, 21, 720},  Range{32, 32, 525},
      Range{34, 36, 525}, Range{33, 33, 625}, Range{37, 37, 625},  Range{64, 68, 1556},
  };
  for (const Range& r : kLineClasses)
    if (format >= r.first && format <= r.last) return r.lines;
  return 0;
}

// A format with no line class counts as 0 lines, so it compares below every classed format.
std::int32_t CompareLinesOfVideoFormats(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t la = LinesOfVideoFormat(a);
  const std::uint32_t lb = LinesOfVideoFormat(b);
  return la > lb ? 1 : la < lb ? -1 : 0;
}
