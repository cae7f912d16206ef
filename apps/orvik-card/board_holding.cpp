/*
 * Reads a board's present state straight from its registers into one BoardHolding and renders that
 * same record as text or JSON. ReadBoardHolding fills the record field by field and leaves each
 * optional empty where its own read failed; the crosspoint's routing bytes are turned into words
 * through kSourceNames. FormatWords, LutWords and RoutingLine turn the record into phrases, and
 * HoldingText builds on them, so each output reads the one record and nothing is read from the
 * card a second time.
 */
#include "board_holding.h"

#include <nlohmann/json.hpp>

#include "boardsettings/video_format_catalogue.h"
#include "card/video_format_table.h"
#include "cardmodel/capabilities.h"

namespace orvik::cli {
namespace {

// Channel 1 is the only channel whose frame-buffer format and output frame are read.
constexpr std::uint32_t kChannel1 = 1;
constexpr std::uint32_t kColourCorrectionRegister = 68;  // channel 1's
constexpr std::uint32_t kColourCorrectionMask = 0x60000;
constexpr std::uint32_t kColourCorrectionShift = 17;
constexpr std::uint32_t kColourCorrectionOn = 1;

// Source numbers of the crosspoint (registers 136 to 141, one byte per destination), in words.
struct SourceName {
  std::uint32_t source;
  std::string_view name;
};
// SourceText searches this list in order; a source number missing from it is printed as "source
// N", so a new entry only changes the wording.
constexpr SourceName kSourceNames[] = {
    {0, "nothing"},
    {5, "colour converter 1 (YCbCr)"},
    {6, "up/down converter"},
    {7, "packed YCbCr stage"},
    {8, "frame store 1 (YCbCr)"},
    {11, "dual link"},
    {14, "colour converter 1 key"},
    {15, "key store (YCbCr)"},
    {16, "colour converter 2 (YCbCr)"},
    {17, "colour converter 2 key"},
    {18, "mixer"},
    {132, "LUT"},
    {133, "colour converter 1 (RGB)"},
    {136, "frame store 1 (RGB)"},
    {143, "key store (RGB)"},
    {144, "colour converter 2 (RGB)"},
};

struct RoutingField {
  std::uint32_t reg;
  std::uint32_t byte;
};
// Destination fields of the crosspoint as register and byte; the HDMI field sits in a different
// register from the other three.
constexpr RoutingField kAnalogOutput{138, 0};
constexpr RoutingField kFirstOutput{138, 1};
constexpr RoutingField kSecondSdiOutput{138, 2};
constexpr RoutingField kSecondHdmiOutput{141, 2};

std::string SourceText(std::uint32_t source) {
  for (const SourceName& known : kSourceNames) {
    if (known.source == source) return std::string(known.name);
  }
  return "source " + std::to_string(source);
}

// The mask and shift pick out one byte: for {138, 2} the mask is 0xFF << 16 and the shift 16, so
// bits 16 to 23 of register 138 come back as 0 to 255.
std::optional<std::uint32_t> ReadField(CVexoCard& card, RoutingField field) {
  std::uint32_t value = 0;
  if (!card.ReadRegister(field.reg, value, 0xFFu << (8 * field.byte), 8 * field.byte)) {
    return std::nullopt;
  }
  return value;
}

// Empty for a board without mixer registers and also when any of the four reads fails, so a
// half-read routing is never shown; RoutingLine prints the fixed-routing words for either case.
std::optional<RoutingWords> ReadRouting(CVexoCard& card, std::uint32_t boardID) {
  if (!BoardHasMixerRegisters(boardID)) return std::nullopt;
  const auto first = ReadField(card, kFirstOutput);
  const auto sdi2 = ReadField(card, kSecondSdiOutput);
  const auto hdmi = ReadField(card, kSecondHdmiOutput);
  const auto analog = ReadField(card, kAnalogOutput);
  if (!first || !sdi2 || !hdmi || !analog) return std::nullopt;
  RoutingWords routing;
  routing.sdi1 = SourceText(*first);
  // The boards with HDMI feed it from register 141; the others leave that field at 0.
  routing.secondName = *hdmi != 0 ? "HDMI" : "SDI2";
  routing.second = SourceText(*hdmi != 0 ? *hdmi : *sdi2);
  // Boards without an analog output get fixed words, even though the field was read.
  routing.analog = BoardHasAnalogOutput(boardID) ? SourceText(*analog) : "none (no analog output)";
  return routing;
}

}  // namespace

// Starts as Unreadable with every optional empty; each read that succeeds fills only its own part,
// so one failed read leaves the rest intact.
BoardHolding ReadBoardHolding(CVexoCard& card, std::uint32_t boardID) {
  BoardHolding holding;
  // Field by field, without the driver's own complaint about fields that form no format.
  VideoFormatFields fields;
  // The && chain stops at the first getter that fails, and formatState then stays Unreadable; only
  // when all four answer is a format looked up.
  const bool fieldsRead =
      card.GetStandard(fields.standard) && card.GetFrameGeometry(fields.geometry) &&
      card.GetFrameRate(fields.rateCode) && card.GetProgressiveBit(fields.progressive);
  // The flag lives in the driver; it answers 0 where it cannot be read, as the card layer counts
  // it.
  card.GetFormatFlag(fields.formatFlag);
  if (fieldsRead) {
    const FormatFromFields found = VideoFormatFromFields(fields);
    // A lookup that finds nothing yields code 0, which counts as NoFormat rather than as a format
    // number.
    holding.formatState = found.format != 0 ? FormatState::Known : FormatState::NoFormat;
    holding.videoFormat = found.format;
  }
  std::uint32_t value = 0;
  // value is reused for each read; each optional is set only when its own getter succeeded.
  if (card.GetFrameBufferFormat(kChannel1, value)) holding.frameBufferFormat = value;
  if (card.GetOutputFrame(kChannel1, value)) holding.outputFrame = value;
  holding.hasLut = BoardHasLUT(boardID);
  // The register is read only on boards with a LUT, so lutOn stays empty there and LutWords says
  // "none on this board" rather than "unreadable".
  if (holding.hasLut && card.ReadRegister(kColourCorrectionRegister, value, kColourCorrectionMask,
                                          kColourCorrectionShift)) {
    // Any mode other than 1 counts as off.
    holding.lutOn = value == kColourCorrectionOn;
  }
  holding.routing = ReadRouting(card, boardID);
  return holding;
}

// The first catalogue entry with a matching code gives the text.
std::string FormatTextOfCode(std::uint32_t code) {
  for (const VideoFormatEntry& entry : VideoFormatTable()) {
    if (entry.formatCode == code) return std::string(entry.text);
  }
  return "unknown format";
}

std::string FormatWords(const BoardHolding& holding) {
  switch (holding.formatState) {
    case FormatState::Unreadable:
      return "unreadable";
    case FormatState::NoFormat:
      return "no format";
    case FormatState::Known:
      break;
  }
  return FormatTextOfCode(holding.videoFormat) + " (format " + std::to_string(holding.videoFormat) +
         ")";
}

std::string_view LutWords(const BoardHolding& holding) {
  // hasLut is tested before lutOn, since a board without a LUT also has an empty lutOn.
  if (!holding.hasLut) return "none on this board";
  if (!holding.lutOn) return "unreadable";
  return *holding.lutOn ? "on" : "off";
}

std::string RoutingLine(const BoardHolding& holding) {
  if (!holding.routing) return "fixed (no crosspoint on this board)";
  const RoutingWords& r = *holding.routing;
  return "SDI1 <- " + r.sdi1 + ", " + r.secondName + " <- " + r.second + ", analog <- " + r.analog;
}

nlohmann::ordered_json HoldingJson(const BoardHolding& h) {
  using nlohmann::ordered_json;
  ordered_json json;
  if (h.formatState == FormatState::Known) {
    json["videoFormat"] = {{"code", h.videoFormat}, {"text", FormatTextOfCode(h.videoFormat)}};
  } else {
    json["videoFormat"] = nullptr;
  }
  if (h.formatState == FormatState::NoFormat) json["videoFormatProblem"] = kNoFormatText;
  json["frameBufferFormat"] = h.frameBufferFormat ? ordered_json(*h.frameBufferFormat) : nullptr;
  json["outputFrame"] = h.outputFrame ? ordered_json(*h.outputFrame) : nullptr;
  json["lut"] = h.lutOn ? ordered_json(*h.lutOn) : nullptr;
  if (h.routing) {
    // The second destination's key follows secondName, so the object holds either "hdmi" or
    // "sdi2", never both.
    json["routing"] = {{"sdi1", h.routing->sdi1},
                       {h.routing->secondName == "HDMI" ? "hdmi" : "sdi2", h.routing->second},
                       {"analog", h.routing->analog}};
  } else {
    json["routing"] = nullptr;
  }
  return json;
}

std::string HoldingText(const BoardHolding& h, std::string_view indent) {
  std::string text = std::string(indent) + "video: " + FormatWords(h) +
                     ", channel 1 frame-buffer format " +
                     (h.frameBufferFormat ? std::to_string(*h.frameBufferFormat) : "?") +
                     ", output frame " + (h.outputFrame ? std::to_string(*h.outputFrame) : "?") +
                     ", LUT " + std::string(LutWords(h)) + "\n";
  // The hint sits on its own line between the video line and the routing line.
  if (h.formatState == FormatState::NoFormat) {
    text += std::string(indent) + std::string(kNoFormatText) + "\n";
  }
  return text + std::string(indent) + "routing: " + RoutingLine(h) + "\n";
}

}  // namespace orvik::cli
