// The output video format as the card holds it: standard, geometry, rate code and progressive bit
// in register 0, the format flag in driver register 10260; the VANC query, input-format detection
// and the line classes of the formats.
#include <string_view>

#include "card/vexo_card.h"
#include "card/video_format_table.h"

namespace {

// Global control register 0.
constexpr RegisterField kRateCodeLow{0, 0x7, 0};
// The four geometry bits 3-6 give field values 0-15, and values above that exist only through the
// extended geometry bit.
constexpr RegisterField kGeometryField{0, 0x78, 3};
constexpr RegisterField kStandardField{0, 0x380, 7};
constexpr RegisterField kProgressiveField{0, 0x8000, 15};
// The rate code is split across register 0: its low three bits sit in bits 0-2 and its fourth bit
// in bit 22.
constexpr RegisterField kRateCodeHigh{0, 0x400000, 22};
// Bit 3 of register 267 turns geometry field values 0 and 10 into geometries 16 and 17.
constexpr RegisterField kExtendedGeometryField{267, 0x8, 3};
// This register is written and read whole, and its value is the format flag that the format table
// keys on.
constexpr std::uint32_t kFormatFlagRegister = 10260;

// Register 22 packs the rate, scan and progressive bits of two inputs, and InputStatusOf unpacks
// them.
constexpr std::uint32_t kInputStatusRegister = 22;
constexpr std::uint32_t kSecondInputStatusRegister = 232;

// DisplayError shows this when the standard has no VANC geometry.
constexpr std::string_view kUnsupportedVancStandard =
    "CVexoCard::GetEnableVANCData(): Unsupported VexoStandard requested.";

// Bit gives 0 or 1. Bits takes count bits from low upward, so Bits(0x500, 8, 3) is 5.
std::uint32_t Bit(std::uint32_t word, std::uint32_t bit) { return (word >> bit) & 1; }
std::uint32_t Bits(std::uint32_t word, std::uint32_t low, std::uint32_t count) {
  return (word >> low) & ((1u << count) - 1);
}

// What input status register 22 says about one input.
struct InputStatus {
  std::uint32_t rate;  // rate code
  std::uint32_t scan;  // scan code, which names the standard
  bool progressive;
};

// For input 1, status 0x40000013 gives rate 3 from bits 0-2, and scan 1 from bits 4-6 plus bit 30
// as 8, so 9. Input 2 reads the same pieces from bits 8-10, 29, 12-14, 31 and 15. Any input other
// than 2 reads the input 1 bits.
InputStatus InputStatusOf(std::uint32_t status, std::uint32_t input) {
  if (input == 2)
    return {Bits(status, 8, 3) | Bit(status, 29) << 3, Bits(status, 12, 3) | Bit(status, 31) << 3,
            Bit(status, 15) != 0};
  return {Bits(status, 0, 3) | Bit(status, 28) << 3, Bits(status, 4, 3) | Bit(status, 30) << 3,
          Bit(status, 7) != 0};
}

// Scan codes 4 and 8 both mean 1080 lines and split only on the progressive bit. Unknown codes
// give kStandardNone, which InputFormat turns into 0.
std::uint32_t StandardOfScan(std::uint32_t scan, bool progressive) {
  switch (scan) {
    case 1:
      return kStandard525;
    case 2:
      return kStandard625;
    case 3:
      return kStandard720;
    case 4:
    case 8:
      return progressive ? kStandard1080Progressive : kStandard1080;
    case 9:
      return kStandard2K;
    default:
      return kStandardNone;
  }
}

// The format of an input signal. `level` is the level-B flag of the second status register,
// `flag` the caller's choice between the two numbers some rates have; scan code 8 is the
// 2048-wide raster.
std::uint32_t InputFormat(std::uint32_t standard, const InputStatus& in, bool level, bool flag) {
  // For 1080 rates 3-5, level and flag together pick 18-20. Without level, a false flag picks 1-3
  // and a true flag picks 28-30, except that a wide raster at rate 5 gives 27. For example, rate 4
  // with no level and flag set gives 29.
  const bool wide = in.scan == 8;
  switch (standard) {
    case kStandard1080:
      switch (in.rate) {
        case 3:
          return level && flag ? 20 : !flag ? 3 : 30;
        case 4:
          return level && flag ? 19 : !flag ? 2 : 29;
        case 5:
          return level && flag ? 18 : wide ? 27 : !flag ? 1 : 28;
        case 6:
          return wide ? 16 : 7;
        case 7:
          return wide ? 15 : 6;
        default:
          return 0;
      }
    case kStandard720:
      switch (in.rate) {
        case 1:
          return 5;
        case 2:
          return 4;
        case 7:
          return 21;
        case 8:
          return 17;
        default:
          return 0;
      }
    case kStandard525:
      switch (in.rate) {
        case 4:
          return flag ? 36 : 32;
        case 6:
          return 35;
        case 7:
          return 34;
        default:
          return 0;
      }
    case kStandard625:
      return in.rate == 5 ? (flag ? 37 : 33) : 0;
    case kStandard1080Progressive:
      switch (in.rate) {
        case 1:
          return 25;
        case 2:
          return 24;
        case 3:
          return 9;
        case 4:
          return 8;
        case 5:
          return wide ? 26 : 10;
        case 6:
          return wide ? 14 : 12;
        case 7:
          return wide ? 13 : 11;
        case 8:
          return 23;
        default:
          return 0;
      }
    case kStandard2K:
      switch (in.rate) {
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
    default:
      return 0;
  }
}

}  // namespace

bool CVexoCard::SetStandard(std::uint32_t standard) { return WriteField(kStandardField, standard); }
bool CVexoCard::GetStandard(std::uint32_t& standard) { return ReadField(kStandardField, standard); }

// With the extended bit set, field 0 reads as kGeometryExtendedFromZero and the wide field reads
// as kGeometryExtendedFromWide. Boards without extended geometries return the raw four-bit field.
bool CVexoCard::GetFrameGeometry(std::uint32_t& geometry) {
  std::uint32_t field = 0;
  if (!ReadField(kGeometryField, field)) return false;
  if (BoardHasExtendedGeometries(boardID)) {
    std::uint32_t extended = 0;
    if (!ReadField(kExtendedGeometryField, extended)) return false;
    if (extended != 0 && field == 0) field = kGeometryExtendedFromZero;
    if (extended != 0 && field == kGeometryWide) field = kGeometryExtendedFromWide;
  }
  geometry = field;
  return true;
}

// If the old geometry or the governing frame-buffer format can't be read, it returns before any
// write. The extended bit is written first so the four-bit field keeps only values it can hold.
// FollowFrameSize runs whether or not the geometry write succeeded, and it gets the same format as
// both old and new, so only the geometry differs.
bool CVexoCard::SetFrameGeometry(std::uint32_t geometry) {
  std::uint32_t oldGeometry = 0;
  std::uint32_t format = 0;
  if (!GetFrameGeometry(oldGeometry) || !GetGoverningFrameBufferFormat(format)) return false;

  std::uint32_t field = geometry;
  if (BoardHasExtendedGeometries(boardID)) {
    const bool extended =
        geometry == kGeometryExtendedFromZero || geometry == kGeometryExtendedFromWide;
    WriteField(kExtendedGeometryField, extended ? 1 : 0);
    if (geometry == kGeometryExtendedFromZero) field = 0;
    if (geometry == kGeometryExtendedFromWide) field = kGeometryWide;
  }
  const bool written = WriteField(kGeometryField, field);
  FollowFrameSize(oldGeometry, format, geometry, format);
  return written;
}

// For example, rate code 13 (binary 1101) writes 5 to the low field and 1 to bit 22, and
// GetFrameRate rebuilds 1 << 3 | 5 = 13. Both writes run even if one fails.
bool CVexoCard::SetFrameRate(std::uint32_t rateCode) {
  const bool low = WriteField(kRateCodeLow, rateCode & 7);
  const bool high = WriteField(kRateCodeHigh, (rateCode >> 3) & 1);
  return low && high;
}

bool CVexoCard::GetFrameRate(std::uint32_t& rateCode) {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  const bool lowRead = ReadField(kRateCodeLow, low);
  const bool highRead = ReadField(kRateCodeHigh, high);
  if (!lowRead || !highRead) return false;
  rateCode = high << 3 | low;
  return true;
}

bool CVexoCard::SetProgressiveBit(std::uint32_t value) {
  return WriteField(kProgressiveField, value);
}
bool CVexoCard::GetProgressiveBit(std::uint32_t& value) {
  return ReadField(kProgressiveField, value);
}

bool CVexoCard::SetFormatFlag(std::uint32_t value) {
  return WriteRegister(kFormatFlagRegister, value);
}

// A failed read sets value to 0, so GetVideoFormat sees a cleared flag rather than whatever the
// caller passed in.
bool CVexoCard::GetFormatFlag(std::uint32_t& value) {
  if (ReadField({kFormatFlagRegister, 0xFFFFFFFF, 0}, value)) return true;
  value = 0;
  return false;
}

// The 720 standard and the 1080 progressive standard count as progressive whatever the progressive
// bit holds.
bool CVexoCard::IsProgressivePicture(bool& progressive) {
  std::uint32_t standard = 0;
  std::uint32_t bit = 0;
  if (!GetStandard(standard) || !GetProgressiveBit(bit)) return false;
  progressive = standard == kStandard720 || standard == kStandard1080Progressive || bit != 0;
  return true;
}

bool CVexoCard::IsStandardDefinition(bool& standardDefinition) {
  std::uint32_t standard = 0;
  if (!GetStandard(standard)) return false;
  standardDefinition = standard == kStandard525 || standard == kStandard625;
  return true;
}

bool CVexoCard::GetVideoFormat(std::uint32_t& videoFormat) {
  // A field that cannot be read counts as 0: the others may still name a format.
  VideoFormatFields fields;
  GetStandard(fields.standard);
  GetFrameGeometry(fields.geometry);
  GetFrameRate(fields.rateCode);
  GetProgressiveBit(fields.progressive);
  GetFormatFlag(fields.formatFlag);

  // A zero format means the fields match no format, and the error text then names the standard or
  // rate that failed.
  const FormatFromFields found = VideoFormatFromFields(fields);
  videoFormat = found.format;
  if (found.format != 0) return true;
  DisplayError(found.error);
  return false;
}

bool CVexoCard::SetVideoFormat(std::uint32_t videoFormat, bool keepTiming) {
  // A number without register fields would leave the card in no format at all.
  const auto fields = FieldsOfVideoFormat(videoFormat);
  if (!fields) return false;

  // Offsets the old format cannot report stay 0: the new format then starts at its defaults.
  std::int32_t horizontal = 0;
  std::int32_t vertical = 0;
  if (keepTiming) {
    GetHorizontalTiming(horizontal);
    GetVerticalTiming(vertical);
  }

  // The bitfile is switched before any field is written.
  SwitchBitfileForFormat(videoFormat);
  // The card takes the fields one by one; a field it refuses shows in the next GetVideoFormat.
  SetStandard(fields->standard);
  SetFrameGeometry(fields->geometry);
  SetFrameRate(fields->rateCode);
  SetProgressiveBit(fields->progressive);
  SetFormatFlag(fields->formatFlag);

  // On the keepTiming path it returns true whatever the field and timing writes returned.
  if (keepTiming) {
    SetHorizontalTiming(horizontal);
    SetVerticalTiming(vertical);
    return true;
  }

  // Board types 2 and 4, and boards that start at zero timing, are set to offset 0, which is the
  // format's default position. Types 64 and 128 leave register 14 untouched, and every other board
  // gets the fixed raw value.
  const std::uint32_t type = GetBoardType();
  const bool localFamily = type == 2 || type == 4;
  const bool defaultTimingBoard = BoardStartsAtZeroTiming(boardID);
  if (localFamily || defaultTimingBoard) {
    SetHorizontalTiming(0);
    SetVerticalTiming(0);
  } else if (type != 64 && type != 128) {
    SetRegister14(0x08001000);  // horizontal 0x1000, vertical 0x0800
  }
  return true;
}

// Both outputs are cleared first, so an unsupported standard returns false with enabled and tall
// both false. For example, standard 525 with geometry 14 gives enabled and tall, while geometry 6
// gives enabled only.
bool CVexoCard::GetEnableVANCData(bool& enabled, bool* tall) {
  std::uint32_t standard = 0;
  std::uint32_t geometry = 0;
  GetStandard(standard);
  GetFrameGeometry(geometry);
  enabled = false;
  if (tall != nullptr) *tall = false;
  bool isTall = false;

  switch (standard) {
    case kStandard720:
      enabled = geometry == 9;
      break;
    case kStandard525:
      enabled = geometry == 6 || geometry == 14;
      isTall = geometry == 14;
      break;
    case kStandard625:
      enabled = geometry == 7 || geometry == 15;
      isTall = geometry == 15;
      break;
    case kStandard2K:
      enabled = geometry == 12;
      break;
    case kStandard1080:
    case kStandard1080Progressive:
      enabled = geometry == 8 || geometry == 13;
      break;
    default:
      DisplayError(kUnsupportedVancStandard);
      return false;
  }
  if (tall != nullptr) *tall = isTall;
  return true;
}

// It returns 0 for any input other than 1 or 2, for an unreadable status register, and for any
// standard and rate pair that InputFormat does not map.
std::uint32_t CVexoCard::GetInputVideoFormat(std::uint32_t input, std::uint32_t flag) {
  if (input != 1 && input != 2) return 0;
  std::uint32_t status = 0;
  if (!ReadRegister(kInputStatusRegister, status)) return 0;
  const InputStatus in = InputStatusOf(status, input);

  bool level = false;
  // Input 1 takes level from bit 0 of register 232 and input 2 from bit 8. On boards without that
  // register, level stays false.
  if (BoardHasSecondInputStatus(boardID)) {
    std::uint32_t second = 0;
    const bool read = ReadRegister(kSecondInputStatusRegister, second);
    if (input == 1) {
      level = read && Bit(second, 0) != 0;
    } else if (boardID == board_model::kTarsaD2) {
      // This board reports a second input only while both of its lock bits are set.
      if (!read || (second & 0x3) != 0x3) return 0;
      level = true;
    } else {
      level = read && Bit(second, 8) != 0;
    }
  }
  return InputFormat(StandardOfScan(in.scan, in.progressive), in, level, flag != 0);
}

std::uint32_t CVexoCard::GetFormatLines(std::uint32_t videoFormat) {
  return LinesOfVideoFormat(videoFormat);
}

// Only the order of the line counts matters, so the result is -1, 0 or 1; for example, 720 against
// 1080 gives -1.
int CVexoCard::CompareFormatLines(std::uint32_t formatA, std::uint32_t formatB) {
  return CompareLinesOfVideoFormats(formatA, formatB);
}
