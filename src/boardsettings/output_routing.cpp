// The crosspoint routing of the boards with mixer registers: which source feeds each block and
// output, decided from the channel's frame-buffer format and the current settings. Each field of
// registers 136 to 141 is one byte naming the source of one destination; the writes are appended
// in a fixed order and a later write to the same field wins.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "boardsettings/vexo_card2.h"
#include "cardmodel/capabilities.h"
#include "cardmodel/video_codes.h"

namespace {

// A routing field: byte `byteIndex` of register `registerNumber`.
constexpr RegisterField RoutingField(std::uint32_t registerNumber, std::uint32_t byteIndex) {
  // The mask covers one byte and the shift moves the value into it; for example, byteIndex 2 gives
  // mask 0x00FF0000 and shift 16.
  return {registerNumber, 0xFFu << (8 * byteIndex), 8 * byteIndex};
}

constexpr RegisterField kLUTInput = RoutingField(136, 0);
constexpr RegisterField kColourSpace1Input = RoutingField(136, 1);
constexpr RegisterField kConverterInput = RoutingField(136, 2);
constexpr RegisterField kPackedYCbCrStageInput = RoutingField(136, 3);
constexpr RegisterField kDualLinkInput = RoutingField(137, 3);
constexpr RegisterField kAnalogOutput = RoutingField(138, 0);
constexpr RegisterField kFirstOutput = RoutingField(138, 1);
constexpr RegisterField kSecondSDIOutput = RoutingField(138, 2);
constexpr RegisterField kSecondHDMIOutput = RoutingField(141, 2);
// The four byte fields of register 139 are indexed 0 to 3. RouteKeyer chooses which index takes
// the picture and which take the key image.
constexpr std::array<RegisterField, 4> kMixerInputs{RoutingField(139, 0), RoutingField(139, 1),
                                                    RoutingField(139, 2), RoutingField(139, 3)};
constexpr RegisterField kColourSpace2Input = RoutingField(140, 2);

// Source numbers as the crosspoint knows them.
enum RoutingSource : std::uint32_t {
  kDisconnected = 0,
  kColourSpace1YCbCr = 5,
  kConverterOutput = 6,
  kPackedYCbCrStage = 7,
  kFrameStoreYCbCr = 8,
  kDualLinkOutput = 11,
  kColourSpace1Key = 14,
  kKeyStoreYCbCr = 15,
  kColourSpace2YCbCr = 16,
  kColourSpace2Key = 17,
  kMixerOutput = 18,
  kLUTOutput = 132,
  kColourSpace1RGB = 133,
  kFrameStoreRGB = 136,
  kKeyStoreRGB = 143,
  kColourSpace2RGB = 144,
};

// This is compared with the resolved routing ID. On this board, the branches that would need
// colour space 2 or the converter chain disconnect the output instead.
constexpr std::uint32_t kBoardWithoutSecondPath = board_model::kSelkaX1;
// The SDI1 choice value 2 means the dual-link output. Values 3 and 4 are the video-and-key
// orderings and are tested on both the SDI1 and the analog choices.
constexpr std::uint32_t kDualLinkOutputValue = 2;
constexpr std::uint32_t kVideoAndKeyVideoFirst = 3;
constexpr std::uint32_t kVideoAndKeyKeyFirst = 4;
constexpr std::uint32_t kAnalogInputChoice = 2;

// Frame stores the crosspoint takes as RGB (the other RGB formats are not routed as such).
constexpr std::array<std::uint32_t, 9> kRoutedAsRGB{2, 3, 4, 6, 7, 12, 13, 15, 16};
// This is a subset of kRoutedAsRGB. Only these formats give a key signal when SDI1 is set to video
// and key.
constexpr std::array<std::uint32_t, 3> kFormatsWithAlpha{2, 3, 6};
// Formats whose picture reaches the crosspoint through the packed-YCbCr stage (source 7).
constexpr std::array<std::uint32_t, 2> kFormatsThroughPackedStage{9, 11};
// Build neither RGB-routes nor YCbCr-routes this format, so only the keyer step can write fields
// for it, taking the frame store's YCbCr as its picture.
constexpr std::uint32_t kFormatRoutedNowhere = 10;
// The primary formats that can carry a secondary format beside them.
constexpr std::array<std::uint32_t, 9> kFormatsWithSecondary{1, 2, 3, 4, 5, 6, 17, 32, 33};
// The 2K formats: picture and key picture go out side by side, never through the mixer.
constexpr std::array<std::uint32_t, 3> kDualLinkOnlyFormats{18, 19, 20};
// Formats the analog output cannot carry; the keyer is not routed in them either.
constexpr std::array<std::uint32_t, 2> kFormatsWithoutAnalog{64, 65};

// Uses a linear search, which is enough for sets of at most nine codes.
template <std::size_t N>
constexpr bool IsOneOf(std::uint32_t value, const std::array<std::uint32_t, N>& set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

// Everything the routing decision reads, gathered once.
struct RoutingInputs {
  // The format is the channel's frame-buffer format, while videoFormat is the format code chosen
  // in the settings; they are matched against different sets.
  std::uint32_t format;  // F
  bool lut;
  std::uint32_t board;        // B
  std::uint32_t videoFormat;  // C
  std::uint32_t sdi1;         // S
  std::uint32_t analog;       // A
  std::uint32_t videoInput;   // V
  // This is false when the board has no analog output or the chosen format is format 64 or 65;
  // every builder step then disconnects the analog field.
  bool analogRoute;
  // The three secondary flags stay false, from the value-initialised inputs, unless a secondary
  // format is chosen and the primary format can carry one.
  bool secondOnFirst;     // ov
  bool secondOnSecond;    // oh
  bool secondOnAnalog;    // oa
  bool hdmiSecondOutput;  // the B-field is 141.2
  bool keyerEnabled;
  bool keyImageMatchesRaster;
  bool keyOption;
};

}  // namespace

namespace {

// The routing writes of one configuration, in order, before they are cut into lists.
struct RoutingWriteBuffer {
  // The longest routing (keyer with a secondary format on every output) takes 17 writes.
  static constexpr std::size_t kCapacity = 32;
  std::array<RegisterWrite, kCapacity> entries{};
  std::size_t count = 0;
  // Once set, this stays set, and CollectOutputRouting then reports failure, so no truncated
  // routing is ever applied or appended.
  bool overflowed = false;

  // When the buffer is full, the write is dropped and only the flag records the loss.
  void Add(const RegisterField& field, std::uint32_t source) {
    if (count == kCapacity) {
      overflowed = true;
      return;
    }
    entries[count++] = {field.registerNumber, field.mask, field.shift, source};
  }
  // Returns only the filled entries, in the order they were added.
  std::span<const RegisterWrite> Writes() const { return std::span(entries).first(count); }
};

// The steps of the routing decision, appending to `out` in order.
class RoutingBuilder {
 public:
  // Keeps references to both arguments, so it is used as a temporary within the call that owns
  // them.
  RoutingBuilder(RoutingWriteBuffer& out, const RoutingInputs& in) : out_(out), in_(in) {}

  // The keyer step runs last so that its writes to the outputs, the converter input and colour
  // space 2 override the picture routing, because a later write to a field wins.
  void Build() {
    const bool rgb = IsOneOf(in_.format, kRoutedAsRGB);
    if (rgb) {
      RouteRGBFormat();
    } else if (in_.format != kFormatRoutedNowhere) {
      RouteYCbCrFormat();
    }
    if (KeyerIsRouted()) RouteKeyer(rgb);
  }

 private:
  void Set(const RegisterField& field, std::uint32_t source) { out_.Add(field, source); }
  // On HDMI boards the second output's source is the field in byte 2 of register 141; otherwise it
  // is byte 2 of register 138.
  RegisterField SecondOutput() const {
    return in_.hdmiSecondOutput ? kSecondHDMIOutput : kSecondSDIOutput;
  }
  bool AnySecondary() const {
    return in_.secondOnFirst || in_.secondOnSecond || in_.secondOnAnalog;
  }
  bool SecondaryOnDigital() const { return in_.secondOnFirst || in_.secondOnSecond; }
  bool AnalogIsKey() const {
    return in_.analog == kVideoAndKeyVideoFirst || in_.analog == kVideoAndKeyKeyFirst;
  }
  bool OnBoardWithoutSecondPath() const { return in_.board == kBoardWithoutSecondPath; }

  // The picture of a YCbCr frame store: formats 9 and 11 first pass the packed stage, which is
  // fed afresh each time the picture is named.
  std::uint32_t Picture() {
    // Calling this has a side effect: for formats 9 and 11 it appends the packed-stage feed again
    // each time, so two calls give two identical writes.
    if (IsOneOf(in_.format, kFormatsThroughPackedStage)) {
      Set(kPackedYCbCrStageInput, kFrameStoreYCbCr);
      return kPackedYCbCrStage;
    }
    return kFrameStoreYCbCr;
  }
  // Gives the same answer as Picture without writing. In RouteYCbCrDualLink the stage has always
  // been fed by the converter or colour-space-1 step before this is used.
  std::uint32_t PictureSource() const {
    return IsOneOf(in_.format, kFormatsThroughPackedStage) ? kPackedYCbCrStage : kFrameStoreYCbCr;
  }

  // ---- RGB frame stores ----
  std::uint32_t RGBPicture() const { return in_.lut ? kLUTOutput : kFrameStoreRGB; }
  // When the dual-link chain is built, this is called a second time and repeats the same write.
  void FeedLUT() {
    if (in_.lut) Set(kLUTInput, kFrameStoreRGB);
  }

  // Video formats 18 to 20 send the picture through colour space 1 and the key store through
  // colour space 2. They return before any LUT, dual-link or analog field is written.
  void RouteRGBFormat() {
    if (IsOneOf(in_.videoFormat, kDualLinkOnlyFormats)) {
      Set(kColourSpace1Input, kFrameStoreRGB);
      Set(kFirstOutput, kColourSpace1RGB);
      Set(kColourSpace2Input, kKeyStoreRGB);
      Set(SecondOutput(), kColourSpace2RGB);
      return;
    }
    if (in_.sdi1 == kDualLinkOutputValue) {
      RouteRGBDualLink();
    } else {
      RouteRGBSingleLink();
    }
  }

  // The dual link first takes the picture. When the secondary is on a digital output, the picture
  // is sent through colour space 1, the converter and colour space 2, and that later write
  // replaces the dual-link source. On the board without a second path, the link is disconnected
  // instead.
  void RouteRGBDualLink() {
    const std::uint32_t picture = RGBPicture();
    FeedLUT();
    Set(kDualLinkInput, picture);
    if (SecondaryOnDigital()) {
      if (OnBoardWithoutSecondPath()) {
        Set(kDualLinkInput, kDisconnected);
      } else {
        FeedLUT();
        Set(kColourSpace1Input, picture);
        Set(kConverterInput, kColourSpace1YCbCr);
        Set(kColourSpace2Input, kConverterOutput);
        Set(kDualLinkInput, kColourSpace2RGB);
      }
    }
    Set(kFirstOutput, kDualLinkOutput);
    Set(SecondOutput(), kDualLinkOutput);
    // With no analog route, the analog field is disconnected and nothing else is written.
    if (!in_.analogRoute) {
      Set(kAnalogOutput, kDisconnected);
      return;
    }
    if (AnalogIsKey()) {
      if (!in_.secondOnAnalog) {
        // When the analog output is a key choice and carries no secondary, it takes the RGB
        // picture directly, except on the board without a second path.
        Set(kAnalogOutput, OnBoardWithoutSecondPath() ? kDisconnected : picture);
        return;
      }
      // When the secondary is also on a digital output, the same chain was already written above,
      // so it is not repeated here.
      if (!SecondaryOnDigital()) {
        Set(kColourSpace1Input, picture);
        Set(kConverterInput, kColourSpace1YCbCr);
        Set(kColourSpace2Input, kConverterOutput);
      }
      Set(kAnalogOutput, kColourSpace2RGB);
      return;
    }
    // When the analog output carries no key, it takes YCbCr. It reuses the converter already fed
    // for the digital secondary, builds colour space 1 into the converter for an analog-only
    // secondary, or converts the plain picture.
    if (SecondaryOnDigital()) {
      Set(kAnalogOutput, kConverterOutput);
    } else if (in_.secondOnAnalog) {
      Set(kColourSpace1Input, picture);
      Set(kConverterInput, kColourSpace1YCbCr);
      Set(kAnalogOutput, kConverterOutput);
    } else {
      Set(kColourSpace1Input, picture);
      Set(kAnalogOutput, kColourSpace1YCbCr);
    }
  }

  // Colour space 1 always takes the picture. Any secondary feeds the converter from colour space
  // 2, or from colour space 1 on the board without a second path.
  void RouteRGBSingleLink() {
    const std::uint32_t picture = RGBPicture();
    const bool videoAndKey = in_.sdi1 == kVideoAndKeyVideoFirst || in_.sdi1 == kVideoAndKeyKeyFirst;
    // For example, SDI1 set to 3 with format 2 gives picture on the first output and key on the
    // second. SDI1 set to 4 gives key on the first output, and the second output falls through to
    // picture.
    const bool alpha = videoAndKey && IsOneOf(in_.format, kFormatsWithAlpha);
    FeedLUT();
    Set(kColourSpace1Input, picture);
    if (AnySecondary()) {
      if (OnBoardWithoutSecondPath()) {
        Set(kConverterInput, kColourSpace1YCbCr);
      } else {
        Set(kColourSpace2Input, picture);
        Set(kConverterInput, kColourSpace2YCbCr);
      }
    }
    if (in_.secondOnFirst) {
      Set(kFirstOutput, kConverterOutput);
    } else if (alpha) {
      Set(kFirstOutput, in_.sdi1 == kVideoAndKeyVideoFirst ? kColourSpace1YCbCr : kColourSpace1Key);
    } else {
      Set(kFirstOutput, kColourSpace1YCbCr);
    }
    if (in_.secondOnSecond) {
      Set(SecondOutput(), kConverterOutput);
    } else if (!in_.hdmiSecondOutput && alpha && in_.sdi1 == kVideoAndKeyVideoFirst) {
      Set(SecondOutput(), kColourSpace1Key);
    } else {
      Set(SecondOutput(), kColourSpace1YCbCr);
    }
    // An analog output with no key choice takes YCbCr, with the secondary or without it. A key
    // choice takes the RGB picture only when it has no secondary; otherwise, or with no route, it
    // is disconnected.
    if (in_.analogRoute && !AnalogIsKey()) {
      Set(kAnalogOutput, in_.secondOnAnalog ? kConverterOutput : kColourSpace1YCbCr);
    } else if (in_.analogRoute && !in_.secondOnAnalog) {
      Set(kAnalogOutput, picture);
    } else {
      Set(kAnalogOutput, kDisconnected);
    }
  }

  // ---- YCbCr (and every other) frame stores ----
  void RouteYCbCrFormat() {
    // For video formats 18 to 20, the frame store goes to the first output and the key store to
    // the second. Neither the LUT nor the analog output is written.
    if (IsOneOf(in_.videoFormat, kDualLinkOnlyFormats)) {
      Set(kFirstOutput, kFrameStoreYCbCr);
      Set(SecondOutput(), kKeyStoreYCbCr);
      return;
    }
    // The single-link LUT route runs through colour space 2, so on the board without a second path
    // it is not used. Dual link still reads in_.lut for the link itself.
    const bool lutPath = in_.lut && !OnBoardWithoutSecondPath();
    if (in_.sdi1 == kDualLinkOutputValue) {
      RouteYCbCrDualLink(lutPath);
    } else if (!lutPath) {
      RouteYCbCrSingleLink();
    } else {
      RouteYCbCrSingleLinkThroughLUT();
    }
  }

  // The converter takes the picture when there is any secondary. Colour space 1 turns either the
  // converter output or the picture into RGB, optionally through the LUT, and the dual link
  // carries that to both outputs. The analog output is then chosen by whether it is a key choice
  // and whether the LUT path is in use.
  void RouteYCbCrDualLink(bool lutPath) {
    if (AnySecondary()) Set(kConverterInput, Picture());
    Set(kColourSpace1Input, SecondaryOnDigital() ? kConverterOutput : Picture());
    if (in_.lut) {
      Set(kLUTInput, kColourSpace1RGB);
      Set(kDualLinkInput, kLUTOutput);
    } else {
      Set(kDualLinkInput, kColourSpace1RGB);
    }
    Set(kFirstOutput, kDualLinkOutput);
    Set(SecondOutput(), kDualLinkOutput);
    if (!in_.analogRoute) {
      Set(kAnalogOutput, kDisconnected);
      return;
    }
    // These two flags are never both true. When the secondary is on both kinds of output, or on
    // neither, the final else branches apply.
    const bool secondaryOnAnalogOnly = in_.secondOnAnalog && !SecondaryOnDigital();
    const bool secondaryOnDigitalOnly = !in_.secondOnAnalog && SecondaryOnDigital();
    // With the analog output as key and no LUT path, colour space 2 gives the analog output either
    // the converter output or the plain picture, so the analog secondary differs from the digital
    // one. In the other cases the output reuses colour space 1's RGB.
    if (AnalogIsKey() && !lutPath) {
      if (secondaryOnAnalogOnly) {
        if (OnBoardWithoutSecondPath()) {
          Set(kAnalogOutput, kDisconnected);
        } else {
          Set(kColourSpace2Input, kConverterOutput);
          Set(kAnalogOutput, kColourSpace2RGB);
        }
      } else if (secondaryOnDigitalOnly) {
        if (OnBoardWithoutSecondPath()) {
          Set(kAnalogOutput, kDisconnected);
        } else {
          Set(kColourSpace2Input, PictureSource());
          Set(kAnalogOutput, kColourSpace2RGB);
        }
      } else {
        Set(kAnalogOutput, kColourSpace1RGB);
      }
    } else if (AnalogIsKey()) {
      if (secondaryOnAnalogOnly) {
        Set(kColourSpace2Input, kConverterOutput);
        Set(kAnalogOutput, kColourSpace2RGB);
      } else if (secondaryOnDigitalOnly) {
        Set(kColourSpace2Input, PictureSource());
        Set(kAnalogOutput, kColourSpace2RGB);
      } else {
        Set(kAnalogOutput, kLUTOutput);
      }
    } else if (!lutPath) {
      Set(kAnalogOutput, in_.secondOnAnalog ? kConverterOutput : PictureSource());
    } else if (SecondaryOnDigital()) {
      if (in_.secondOnAnalog) {
        Set(kColourSpace2Input, kLUTOutput);
        Set(kAnalogOutput, kColourSpace2RGB);
      } else {
        Set(kAnalogOutput, PictureSource());
      }
    } else {
      Set(kColourSpace2Input, kLUTOutput);
      if (in_.secondOnAnalog) {
        // This replaces the converter input written at the start, so the analog secondary is
        // converted from the LUT-corrected picture.
        Set(kConverterInput, kColourSpace2RGB);
        Set(kAnalogOutput, kConverterOutput);
      } else {
        Set(kAnalogOutput, kColourSpace2RGB);
      }
    }
  }

  // Uses no colour conversion except colour space 1, which makes the RGB for an analog key choice.
  // The second output's source is always named at the end, after any HDMI write made for formats 9
  // and 11.
  void RouteYCbCrSingleLink() {
    if (AnySecondary()) Set(kConverterInput, Picture());
    if (in_.secondOnFirst) {
      Set(kFirstOutput, kConverterOutput);
    } else if (IsOneOf(in_.format, kFormatsThroughPackedStage)) {
      Set(kPackedYCbCrStageInput, kFrameStoreYCbCr);
      Set(kFirstOutput, kPackedYCbCrStage);
      if (in_.hdmiSecondOutput) Set(kSecondHDMIOutput, kPackedYCbCrStage);
    } else {
      Set(kFirstOutput, kFrameStoreYCbCr);
    }
    Set(SecondOutput(), in_.secondOnSecond ? kConverterOutput : Picture());
    if (!in_.analogRoute) {
      Set(kAnalogOutput, kDisconnected);
    } else if (AnalogIsKey()) {
      Set(kColourSpace1Input, in_.secondOnAnalog ? kConverterOutput : Picture());
      Set(kAnalogOutput, kColourSpace1RGB);
    } else {
      Set(kAnalogOutput, in_.secondOnAnalog ? kConverterOutput : Picture());
    }
  }

  // The picture passes through colour space 1 into RGB, then the LUT, then colour space 2 back to
  // YCbCr. With the secondary on all three outputs, the converter is placed before colour space 1
  // instead. Otherwise the converter takes the LUT-corrected YCbCr from colour space 2.
  void RouteYCbCrSingleLinkThroughLUT() {
    std::uint32_t first = kColourSpace2YCbCr;
    if (in_.secondOnFirst && in_.secondOnSecond && in_.secondOnAnalog) {
      Set(kConverterInput, Picture());
      Set(kColourSpace1Input, kConverterOutput);
      Set(kLUTInput, kColourSpace1RGB);
      Set(kColourSpace2Input, kLUTOutput);
      first = kConverterOutput;
    } else {
      Set(kColourSpace1Input, Picture());
      Set(kLUTInput, kColourSpace1RGB);
      Set(kColourSpace2Input, kLUTOutput);
      if (AnySecondary()) {
        Set(kConverterInput, kColourSpace2YCbCr);
        first = in_.secondOnFirst ? kConverterOutput : kColourSpace2YCbCr;
      }
    }
    Set(kFirstOutput, first);
    Set(SecondOutput(), in_.secondOnSecond ? kConverterOutput : kColourSpace2YCbCr);
    if (!in_.analogRoute) {
      Set(kAnalogOutput, kDisconnected);
    } else if (AnalogIsKey()) {
      // For example, a secondary only on the analog output gives a disconnected output, while a
      // secondary on all three gives the LUT output.
      const bool lutOnAnalog = !in_.secondOnAnalog || (in_.secondOnFirst && in_.secondOnSecond);
      Set(kAnalogOutput, lutOnAnalog ? kLUTOutput : kDisconnected);
    } else {
      Set(kAnalogOutput, in_.secondOnAnalog ? kConverterOutput : kColourSpace2YCbCr);
    }
  }

  // ---- keyer ----
  bool KeyerIsRouted() const {
    // The keyer is routed only with a digital video input, single-link SDI1, a format that is
    // neither dual-link-only nor without analog, an analog output that is not a key choice, the
    // LUT off and the keyer enabled. So the LUT and the keyer never share a routing.
    return in_.videoInput != kAnalogInputChoice && in_.sdi1 != kDualLinkOutputValue &&
           !IsOneOf(in_.videoFormat, kDualLinkOnlyFormats) &&
           !IsOneOf(in_.videoFormat, kFormatsWithoutAnalog) && !AnalogIsKey() && !in_.lut &&
           in_.keyerEnabled;
  }

  // Colour space 2 turns the key store into YCbCr and key signals. The picture is colour space 1's
  // YCbCr, already fed by the RGB routing, or the frame store's YCbCr.
  void RouteKeyer(bool rgb) {
    Set(kColourSpace2Input, kKeyStoreRGB);
    const std::uint32_t picture = rgb ? kColourSpace1YCbCr : kFrameStoreYCbCr;
    // The key picture goes in front or behind the channel's picture as the key option says.
    const std::size_t pictureInput = in_.keyOption ? 0 : 2;
    // With the key option on, the picture goes to input 0 and the key image to inputs 1 to 3. With
    // it off, the key image goes to input 0 and the picture to input 2.
    if (in_.keyImageMatchesRaster) {
      if (in_.keyOption) {
        Set(kMixerInputs[2], kColourSpace2YCbCr);
        Set(kMixerInputs[3], kColourSpace2Key);
        Set(kMixerInputs[1], kColourSpace2Key);
      } else {
        Set(kMixerInputs[0], kColourSpace2YCbCr);
        Set(kMixerInputs[1], kColourSpace2Key);
        Set(kMixerInputs[3], kColourSpace2Key);
      }
    } else {
      Set(kMixerInputs[2], kDisconnected);
      Set(kMixerInputs[3], kDisconnected);
      Set(kMixerInputs[1], kDisconnected);
    }
    Set(kMixerInputs[pictureInput], picture);

    // Each output that carries the secondary feeds the converter from the mixer, so the converter
    // input may be written up to three times with the same value.
    if (in_.secondOnFirst) {
      Set(kConverterInput, kMixerOutput);
      Set(kFirstOutput, kConverterOutput);
    } else {
      Set(kFirstOutput, kMixerOutput);
    }
    if (in_.secondOnSecond) {
      Set(kConverterInput, kMixerOutput);
      Set(SecondOutput(), kConverterOutput);
    } else {
      Set(SecondOutput(), kMixerOutput);
    }
    if (in_.secondOnAnalog) {
      Set(kConverterInput, kMixerOutput);
      Set(kAnalogOutput, kConverterOutput);
    } else {
      Set(kAnalogOutput, kMixerOutput);
    }
  }

  RoutingWriteBuffer& out_;
  const RoutingInputs& in_;
};

// The applied lists stay within what every driver generation accepts in one list.
constexpr std::size_t kWritesPerAppliedList = 14;

}  // namespace

// Gives the buffer a name inside CVexoCard2 so that its methods can take it.
struct CVexoCard2::OutputRoutingWrites : RoutingWriteBuffer {};

// A zero address never counts, even if the keyer stored zero.
bool CVexoCard2::IsOwnKeyImageAddress(std::uint64_t address) const noexcept {
  return address != 0 && address == keyImageAddressStoredByKeyer;
}

// Gathers every input the routing reads from the settings and flags, runs the builder, and returns
// false only when the writes overflowed the buffer.
bool CVexoCard2::CollectOutputRouting(OutputRoutingWrites& routing, std::uint32_t format,
                                      bool lut) {
  RoutingInputs in{};
  in.format = format;
  in.lut = lut;
  in.board = ResolveBoardID(identity.boardID, kPurposeRoutingSecond);
  in.videoFormat = settings.videoFormat.formatCode;
  in.sdi1 = settings.sdi1Output.value;
  in.analog = settings.analogOutput.value2;
  in.videoInput = settings.videoInput.value1;
  in.analogRoute = hasAnalogOutput && !IsOneOf(in.videoFormat, kFormatsWithoutAnalog);
  in.hdmiSecondOutput = HasHDMIOutput();

  // A secondary is considered only when a secondary format is chosen and the primary format is one
  // that can carry it.
  if (settings.secondaryFormatIndex != 0 && IsOneOf(in.videoFormat, kFormatsWithSecondary)) {
    const std::uint32_t sdi1Index = settings.sdi1OutputIndex;
    const bool hdmiBoard = BoardSecondOutputIsHDMI(in.board);
    // On HDMI boards any non-zero SDI1 index puts the secondary on the first output; on other
    // boards only an index above 1 does.
    in.secondOnFirst = hdmiBoard ? sdi1Index != 0 : sdi1Index > 1;
    // A dual-link SDI1 with the secondary on the first output counts it on the second output too,
    // because both carry the link.
    in.secondOnSecond =
        settings.sdi2OutputIndex != 0 || (in.sdi1 == kDualLinkOutputValue && in.secondOnFirst);
    if (in.sdi1 == kVideoAndKeyVideoFirst || in.sdi1 == kVideoAndKeyKeyFirst) {
      in.secondOnFirst = false;
      in.secondOnSecond = false;
    }
    const std::uint32_t analogIndex = settings.analogOutputIndex;
    // For example, analog index 3 counts as a secondary with format 625 but not with format 525,
    // whose threshold is above 5.
    in.secondOnAnalog = analogIndex > (in.videoFormat == kFormat525 ? 5u : 2u);
  }

  in.keyerEnabled = settings.keyerEnabled != 0;
  // Only a key image this object loaded itself counts; a stored address is never looked at.
  in.keyImageMatchesRaster = IsOwnKeyImageAddress(settings.keyImageAddress) &&
                             settings.keyImageWidth == settings.videoFormat.rasterWidth &&
                             settings.keyImageHeight == settings.videoFormat.rasterLines;
  in.keyOption = settings.keyOption != 0;

  RoutingBuilder(routing, in).Build();

  // The HDMI boards follow two status bits of register 126 into register 125, at once.
  if (BoardSecondOutputIsHDMI(in.board)) {
    std::uint32_t bit = 0;
    if (GetReg126Bit11(bit)) SetReg125Bit14(bit);
    if (GetReg126Bit10(bit)) SetReg125Bit8(bit);
  }
  return !routing.overflowed;
}

// Appends the routing to the caller's list without applying it, and returns false if the board is
// closed or the routing does not fit.
bool CVexoCard2::BuildOutputRouting(RegisterWriteList& list, std::uint32_t format, bool lut) {
  if (!RequireOpen()) return false;
  OutputRoutingWrites routing;
  if (!CollectOutputRouting(routing, format, lut)) return false;
  // All or nothing: a routing cut short would connect some outputs to the old sources.
  if (list.count > RegisterWriteList::kCapacity ||
      routing.count > RegisterWriteList::kCapacity - list.count) {
    return false;
  }
  for (const RegisterWrite& write : routing.Writes()) {
    AddRegisterWrite(list, {write.registerNumber, write.mask, write.shift}, write.value);
  }
  return true;
}

// Applies the routing in lists of at most fourteen writes; for example, seventeen writes go out as
// fourteen and then three.
bool CVexoCard2::ApplyOutputRouting(std::uint32_t format, bool lut) {
  if (!RequireOpen()) return false;
  OutputRoutingWrites routing;
  if (!CollectOutputRouting(routing, format, lut)) return false;
  // Lists applied one after another write the same fields in the same order as one long list.
  std::span<const RegisterWrite> pending = routing.Writes();
  RegisterWriteList list{};
  while (!pending.empty()) {
    // The list is cleared before each batch so that no write is applied twice.
    ClearRegisterWriteList(list);
    const std::size_t take = std::min(pending.size(), kWritesPerAppliedList);
    for (const RegisterWrite& write : pending.first(take)) {
      AddRegisterWrite(list, {write.registerNumber, write.mask, write.shift}, write.value);
    }
    ApplyRegisterWriteList(list);
    pending = pending.subspan(take);
  }
  return true;
}

// Does nothing and reports success when the board has no mixer registers or applyFlag is set.
// Otherwise it routes with the channel's current format and the settings' LUT switch.
bool CVexoCard2::RefreshOutputRouting() {
  if (!hasMixerRegisters || applyFlag) return true;
  std::uint32_t format = 0;
  // Without the channel's format there is no routing to choose; the crosspoint stays as it is.
  if (!GetFrameBufferFormat(identity.outputChannel, format)) return false;
  return ApplyOutputRouting(format, settings.lutEnabled != 0);
}
