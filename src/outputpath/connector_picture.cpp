/*
 * Traces what an output connector carries by walking the crosspoint routing backwards from the
 * connector's field through frame stores, colour-space stages, the LUT, dual link, the converter
 * and the mixer. PathEvaluator evaluates each field recursively, adding a step to the shared route
 * list and keeping a stack of the sources under evaluation so that a loop is caught. With no
 * frames it only describes the signal; with frames it also builds the picture at each stage.
 * Follow turns the final Signal into a ConnectorPicture and drops every other chroma sample for
 * 4:2:2 outputs. ComputeConnector describes first, then takes the straight frame-store shortcut
 * when it can and otherwise follows the route again with frames.
 */
#include "connector_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "cardmodel/video_codes.h"
#include "second_picture.h"
#include "straight_route.h"

namespace orvik::outputpath {
namespace {

// Studio black luma and neutral chroma, used to fill an unconnected mixer background and the
// chroma planes of a key picture.
constexpr std::uint16_t kBlackY = 64;
constexpr std::uint16_t kNeutralChroma = 512;
// A mix level at or above this counts as full: the level used is min(mixLevel, 65535) / 65535, so
// 32768 gives about 0.5.
constexpr double kFullMixLevel = 65535.0;

// Ties each connector to its key (the word used after --output in the failure messages below) and
// its display label; the lookups further down scan this table in order.
struct ConnectorNames {
  Connector connector;
  std::string_view key;
  std::string_view label;
};
constexpr std::array<ConnectorNames, 5> kConnectors{{
    {Connector::Sdi1, "sdi1", "SDI1"},
    {Connector::Sdi2, "sdi2", "SDI2"},
    {Connector::Hdmi, "hdmi", "HDMI"},
    {Connector::Analog, "analog", "Analog"},
    {Connector::FrameStore, "framestore", "Frame store"},
}};

// What a stage hands on: its picture (left empty while only describing) and what it went through.
struct Signal {
  // False when nothing is connected upstream; the other fields then carry no meaning.
  bool present = false;
  ColourModel model = ColourModel::YCbCr;
  // Set when the picture is a key made from alpha rather than colour; Carries reports it instead
  // of the model and sampling.
  bool key = false;
  bool dualLink = false;
  bool secondPicture = false;
  bool throughLut = false;
  bool mixed = false;
  // The format the picture is in: the primary's until the converter makes the second picture.
  std::uint32_t videoFormat = 0;
  std::uint32_t standard = 0;
  bool progressive = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Left empty while describing; in compute mode it holds this stage's output, including any
  // alpha.
  ComponentPicture picture;
};

// Takes ownership. A picture already in `model` is moved through unconverted. Otherwise it is
// converted, and the alpha is moved across by hand because the conversions leave the output
// without one.
ComponentPicture ToModel(ComponentPicture&& in, ColourModel model, const ColourSpace& space) {
  if (in.model == model) return std::move(in);
  ComponentPicture out;
  if (model == ColourModel::Rgb) {
    ConvertToRgb(in, space, out);
  } else {
    ConvertToYCbCr(in, space, out);
  }
  out.alpha = std::move(in.alpha);
  return out;
}

// A key signal of a picture's alpha: an opaque picture keys everywhere.
ComponentPicture KeyOf(const ComponentPicture& in) {
  // The Y plane holds KeyLuma of each alpha: 0 gives 64, 1023 gives 940, and 512 gives 64 + 876 x
  // 512 / 1023, about 502.4, so 502. Colour is discarded.
  ComponentPicture key;
  key.Resize(ColourModel::YCbCr, in.width, in.height);
  if (in.alpha.empty()) {
    std::fill(key.planes[0].begin(), key.planes[0].end(), KeyLuma(1023));
  } else {
    // Relies on a non-empty alpha having one entry per pixel, as ComponentPicture requires, so the
    // transform stays inside the Y plane.
    std::transform(in.alpha.begin(), in.alpha.end(), key.planes[0].begin(), KeyLuma);
  }
  std::fill(key.planes[1].begin(), key.planes[1].end(), kNeutralChroma);
  std::fill(key.planes[2].begin(), key.planes[2].end(), kNeutralChroma);
  return key;
}

// Holds references to the state and the caller's route list, so both must outlive it. A null
// frames pointer selects describe-only mode.
class PathEvaluator {
 public:
  PathEvaluator(const OutputPathState& state, const OutputPathFrames* frames,
                std::vector<std::string>& route)
      : state_(state), frames_(frames), route_(route) {}

  // The field's number must name a known source; otherwise the failure gives the field's register
  // and its 8-bit span.
  bool Evaluate(const CrosspointField& field, Signal& out, std::string& failure) {
    const std::uint32_t number = state_.FieldValue(field);
    const std::optional<Source> source = SourceOfNumber(number);
    if (!source) {
      failure = "field " + field.Name() + " (register " + std::to_string(field.reg) + " bits " +
                std::to_string(field.Shift()) + "-" + std::to_string(field.Shift() + 7) +
                ") names source " + std::to_string(number) +
                ", which this board's output path does not have";
      return false;
    }
    // The step is recorded before the None and loop checks, so the route also lists unconnected
    // fields and the field that closes a loop.
    route_.push_back(field.Name() + " <- " + std::to_string(number) + " (" +
                     std::string(SourceName(*source)) + ")");
    if (*source == Source::None) {
      out = Signal{};
      return true;
    }
    // visiting_ holds only the sources on the current chain. Because of the push and pop around
    // EvaluateSource, two mixer inputs fed by the same store are not taken for a loop.
    if (std::find(visiting_.begin(), visiting_.end(), *source) != visiting_.end()) {
      failure = "field " + field.Name() + " feeds " + std::string(SourceName(*source)) +
                " from its own output: the routing runs in a loop";
      return false;
    }
    visiting_.push_back(*source);
    const bool done = EvaluateSource(*source, out, failure);
    visiting_.pop_back();
    return done;
  }

 private:
  bool Computing() const noexcept { return frames_ != nullptr; }

  bool FrameStore(bool keyStore, ColourModel model, Signal& out, std::string& failure) {
    // The key store is channel 2 and the main store channel 1, for both the layout here and the
    // frames read below.
    const FrameStoreLayout& layout = keyStore ? state_.channel2 : state_.channel1;
    out = Signal{};
    out.present = true;
    out.model = model;
    out.videoFormat = state_.videoFormat;
    out.standard = state_.standard;
    out.progressive = state_.progressive;
    out.width = layout.shape.pixelsPerLine;
    out.height = layout.shape.lines > layout.shape.firstActiveLine
                     ? layout.shape.lines - layout.shape.firstActiveLine
                     : 0;
    // Checked in describe mode too, so describing a route through an unreadable store fails just
    // as computing it would.
    if (!IsReadableFrameBufferFormat(layout.frameBufferFormat)) {
      failure = std::string(keyStore ? "channel 2" : "channel 1") + " holds frame-buffer format " +
                std::to_string(layout.frameBufferFormat) +
                "; the output path reads formats 0, 1, 2 and 4";
      return false;
    }
    if (!Computing()) return true;
    // Decoded afresh for each use: a copy of a decoded frame costs as much as the decode.
    ComponentPicture picture;
    if (!ReadFrameStore(keyStore ? frames_->channel2 : frames_->channel1, layout,
                        state_.colourSpace.range, picture, failure)) {
      failure = std::string(keyStore ? "channel 2: " : "channel 1: ") + failure;
      return false;
    }
    // Gives the outlet's model, YCbCr or RGB, whatever model the store holds.
    out.picture = ToModel(std::move(picture), model, state_.colourSpace);
    return true;
  }

  // A colour-space stage: its picture in either model, or the key of its input's alpha.
  bool ColourStage(const CrosspointField& input, std::optional<ColourModel> model, Signal& out,
                   std::string& failure) {
    // An unconnected input passes through as an absent signal, without the key flag or a model
    // change.
    if (!Evaluate(input, out, failure)) return false;
    if (!out.present) return true;
    // No model means the key outlet: the picture becomes KeyOf its alpha, and its colour is lost.
    if (!model) {
      out.key = true;
      out.model = ColourModel::YCbCr;
      if (Computing()) out.picture = KeyOf(out.picture);
      return true;
    }
    out.model = *model;
    if (Computing()) out.picture = ToModel(std::move(out.picture), *model, state_.colourSpace);
    return true;
  }

  bool Lut(Signal& out, std::string& failure) {
    if (!Evaluate(kLutInput, out, failure)) return false;
    if (!out.present) return true;
    // The LUT's outlet is RGB whether or not the table is applied.
    out.model = ColourModel::Rgb;
    // Switched out (register 68 bits 17-18 at 0), the LUT hands its input on unchanged.
    if (!state_.lutOn || !state_.lut) {
      if (Computing()) out.picture = ToModel(std::move(out.picture), out.model, state_.colourSpace);
      return true;
    }
    out.throughLut = true;
    if (!Computing()) return true;
    out.picture = ToModel(std::move(out.picture), ColourModel::Rgb, state_.colourSpace);
    // Each component has its own table. Masking the index to 10 bits keeps the look-up inside a
    // 1024-entry table even if an upstream value exceeds 1023.
    for (std::size_t c = 0; c < 3; ++c) {
      const auto& table = (*state_.lut)[c];
      for (std::uint16_t& value : out.picture.planes[c]) value = table[value & 0x3FF];
    }
    return true;
  }

  bool Mixer(Signal& out, std::string& failure) {
    Signal background;
    Signal foreground;
    Signal foregroundKey;
    // All three inputs are evaluated before anything is mixed, and a failure in any one fails the
    // mixer.
    if (!Evaluate(kMixerBackground, background, failure) ||
        !Evaluate(kMixerForeground, foreground, failure) ||
        !Evaluate(kMixerForegroundKey, foregroundKey, failure)) {
      return false;
    }
    // The background key input (139.3) shapes nothing on a two-layer mix.
    const Signal& leading = background.present ? background : foreground;
    out = Signal{};
    out.videoFormat = leading.videoFormat;
    out.standard = leading.standard;
    out.progressive = leading.progressive;
    out.width = leading.width;
    out.height = leading.height;
    out.present = background.present || foreground.present;
    out.key = false;
    // The output is always YCbCr and never a key. Dual-link and second-picture flags from the
    // inputs are not carried on; only the LUT flag is.
    out.mixed = true;
    out.model = ColourModel::YCbCr;
    out.throughLut = background.throughLut || foreground.throughLut;
    // The size check below runs only when computing, so describing does not catch inputs of
    // different sizes.
    if (!out.present || !Computing()) return true;
    const ComponentPicture& shape = background.present ? background.picture : foreground.picture;
    if (!background.present) {
      // An unconnected background is black.
      background.picture.Resize(ColourModel::YCbCr, shape.width, shape.height);
      std::fill(background.picture.planes[0].begin(), background.picture.planes[0].end(), kBlackY);
      std::fill(background.picture.planes[1].begin(), background.picture.planes[1].end(),
                kNeutralChroma);
      std::fill(background.picture.planes[2].begin(), background.picture.planes[2].end(),
                kNeutralChroma);
    }
    ComponentPicture mixed =
        ToModel(std::move(background.picture), ColourModel::YCbCr, state_.colourSpace);
    // With no foreground the key and level are unused, and the output is the background alone in
    // YCbCr.
    if (!foreground.present) {
      out.picture = std::move(mixed);
      return true;
    }
    const ComponentPicture front =
        ToModel(std::move(foreground.picture), ColourModel::YCbCr, state_.colourSpace);
    if (front.width != mixed.width || front.height != mixed.height ||
        (foregroundKey.present && (foregroundKey.picture.width != mixed.width ||
                                   foregroundKey.picture.height != mixed.height))) {
      failure = "the mixer's inputs differ in size";
      return false;
    }
    // The level scales the foreground's key (full where no key is connected): the mix is
    // background + (foreground - background) x key x level, per component, rounded to nearest.
    const double level = std::min<double>(state_.mixLevel, kFullMixLevel) / kFullMixLevel;
    const std::size_t count = mixed.PixelCount();
    // Example at full level: key luma 502 gives (502 - 64) / 876 = 0.5, so a background of 64
    // under a foreground of 940 becomes 64 + 876 x 0.5 = 502. lround sends halves away from zero.
    for (std::size_t i = 0; i < count; ++i) {
      double key = level;
      if (foregroundKey.present) {
        // A key signal's luma: 64 transparent, 940 opaque.
        const double luma = foregroundKey.picture.planes[0][i];
        key *= std::clamp((luma - kBlackY) / 876.0, 0.0, 1.0);
      }
      for (std::size_t c = 0; c < 3; ++c) {
        const double back = mixed.planes[c][i];
        mixed.planes[c][i] =
            static_cast<std::uint16_t>(std::lround(back + (front.planes[c][i] - back) * key));
      }
    }
    // The mix is opaque: neither input's alpha reaches the output.
    mixed.alpha.clear();
    out.picture = std::move(mixed);
    return true;
  }

  bool Converter(Signal& out, std::string& failure) {
    if (!Evaluate(kConverterInput, out, failure)) return false;
    if (!out.present) return true;
    // The second picture's format comes from the primary format and the converter's register 131
    // selections, and a combination that yields none fails.
    const std::optional<std::uint32_t> secondary =
        SecondaryFormatOfConverter(out.videoFormat, state_.converterMode);
    if (!secondary) {
      failure =
          "the converter's selections (register 131 = " + std::to_string(state_.converterMode) +
          ") make none of the secondary formats of primary format " +
          std::to_string(out.videoFormat);
      return false;
    }
    const PictureSize size = PictureSizeOfFormat(*secondary);
    const std::uint32_t standard = StandardOfFormat(*secondary);
    // Saved before out.standard is overwritten, because the conversion needs the primary's matrix
    // as well as the secondary's.
    const std::uint32_t primaryStandard = out.standard;
    out.secondPicture = true;
    out.videoFormat = *secondary;
    out.standard = standard;
    out.progressive = IsProgressiveFormat(*secondary);
    out.width = size.width;
    out.height = size.height;
    // The converter works on YCbCr; its key, if any, is not carried.
    out.key = false;
    out.model = ColourModel::YCbCr;
    if (!Computing()) return true;
    const ComponentPicture input =
        ToModel(std::move(out.picture), ColourModel::YCbCr, state_.colourSpace);
    // Converts from the primary's matrix to the secondary's, at the secondary format's picture
    // size.
    ConvertPicture(input, MatrixOfStandard(primaryStandard), MatrixOfStandard(standard), size,
                   out.picture);
    return true;
  }

  bool EvaluateSource(Source source, Signal& out, std::string& failure) {
    switch (source) {
      case Source::FrameStoreYCbCr:
        return FrameStore(false, ColourModel::YCbCr, out, failure);
      case Source::FrameStoreRgb:
        return FrameStore(false, ColourModel::Rgb, out, failure);
      case Source::KeyStoreYCbCr:
        return FrameStore(true, ColourModel::YCbCr, out, failure);
      case Source::KeyStoreRgb:
        return FrameStore(true, ColourModel::Rgb, out, failure);
      // The compressed stage hands its input on unchanged.
      case Source::CompressedStage:
        return Evaluate(kCompressedStageInput, out, failure);
      case Source::ColourStage1YCbCr:
        return ColourStage(kColourStage1Input, ColourModel::YCbCr, out, failure);
      case Source::ColourStage1Rgb:
        return ColourStage(kColourStage1Input, ColourModel::Rgb, out, failure);
      case Source::ColourStage1Key:
        return ColourStage(kColourStage1Input, std::nullopt, out, failure);
      case Source::ColourStage2YCbCr:
        return ColourStage(kColourStage2Input, ColourModel::YCbCr, out, failure);
      case Source::ColourStage2Rgb:
        return ColourStage(kColourStage2Input, ColourModel::Rgb, out, failure);
      case Source::ColourStage2Key:
        return ColourStage(kColourStage2Input, std::nullopt, out, failure);
      case Source::Lut:
        return Lut(out, failure);
      case Source::DualLink:
        if (!Evaluate(kDualLinkInput, out, failure)) return false;
        // Dual link is marked only when a signal is present, so an unconnected input stays a plain
        // absent signal.
        out.dualLink = out.present;
        return true;
      case Source::Converter:
        return Converter(out, failure);
      case Source::Mixer:
        return Mixer(out, failure);
      case Source::None:
        out = Signal{};
        return true;
    }
    return false;
  }

  const OutputPathState& state_;
  const OutputPathFrames* frames_;
  std::vector<std::string>& route_;
  // The chain of sources being evaluated, innermost last; used only to detect loops.
  std::vector<Source> visiting_;
};

std::optional<CrosspointField> FieldOfConnector(const OutputPathState& state, Connector connector,
                                                std::string& failure) {
  // The second output is SDI2 or HDMI depending on the board, and asking for the one it lacks
  // fails with a hint. FrameStore has no crosspoint field and returns no failure text, so callers
  // handle it first.
  switch (connector) {
    case Connector::Sdi1:
      return kSdi1Output;
    case Connector::Sdi2:
      if (state.hdmiBoard) {
        failure = "this board's second output is HDMI, not SDI2: ask for --output hdmi";
        return std::nullopt;
      }
      return kSdi2Output;
    case Connector::Hdmi:
      if (!state.hdmiBoard) {
        failure = "this board has no HDMI output; its second output is SDI2: ask for --output sdi2";
        return std::nullopt;
      }
      return kHdmiOutput;
    case Connector::Analog:
      return kAnalogOutput;
    case Connector::FrameStore:
      break;
  }
  return std::nullopt;
}

// The frame store as it is held: its own colour model, at its own sampling.
bool FrameStoreSignal(const OutputPathState& state, const OutputPathFrames* frames, Signal& out,
                      std::string& failure) {
  // The store is read in the model it holds, with no conversion, and any alpha is kept.
  const RasterShape& shape = state.channel1.shape;
  out.present = true;
  out.model = IsRgbFrameBufferFormat(state.channel1.frameBufferFormat) ? ColourModel::Rgb
                                                                       : ColourModel::YCbCr;
  out.videoFormat = state.videoFormat;
  out.standard = state.standard;
  out.progressive = state.progressive;
  out.width = shape.pixelsPerLine;
  out.height = shape.lines > shape.firstActiveLine ? shape.lines - shape.firstActiveLine : 0;
  if (!IsReadableFrameBufferFormat(state.channel1.frameBufferFormat)) {
    failure = "channel 1 holds frame-buffer format " +
              std::to_string(state.channel1.frameBufferFormat) +
              "; the output path reads formats 0, 1, 2 and 4";
    return false;
  }
  if (!frames) return true;
  return ReadFrameStore(frames->channel1, state.channel1, state.colourSpace.range, out.picture,
                        failure);
}

bool Follow(const OutputPathState& state, const OutputPathFrames* frames, Connector connector,
            ConnectorPicture& out, std::string& failure) {
  // Resetting first clears any earlier route and planes, and the evaluator then fills out.route
  // even on failure.
  out = ConnectorPicture{};
  out.connector = connector;
  PathEvaluator evaluator(state, frames, out.route);
  Signal signal;
  if (connector == Connector::FrameStore) {
    if (!FrameStoreSignal(state, frames, signal, failure)) return false;
  } else {
    const std::optional<CrosspointField> field = FieldOfConnector(state, connector, failure);
    if (!field || !evaluator.Evaluate(*field, signal, failure)) return false;
  }
  out.signal = signal.present;
  if (!out.signal) return true;
  out.key = signal.key;
  out.dualLink = signal.dualLink;
  out.secondPicture = signal.secondPicture;
  out.throughLut = signal.throughLut;
  out.mixed = signal.mixed;
  out.model = signal.model;
  out.videoFormat = signal.videoFormat;
  // Interlaced 525-line pictures are bottom field first; every other interlaced standard is top
  // field first.
  out.fieldOrder = signal.progressive                ? FieldOrder::Progressive
                   : signal.standard == kStandard525 ? FieldOrder::BottomFieldFirst
                                                     : FieldOrder::TopFieldFirst;
  // Single-link SDI and HDMI carry YCbCr 4:2:2; a dual link and an RGB picture carry every
  // sample; the analog output's components are not subsampled.
  const bool everySample =
      signal.dualLink || signal.model == ColourModel::Rgb || connector == Connector::Analog;
  out.sampling = everySample ? Sampling::FourFourFour : Sampling::FourTwoTwo;
  // These description sizes are replaced by the computed picture's own size below when frames are
  // given.
  out.width = signal.width;
  out.height = signal.height;
  if (!frames) return true;

  ComponentPicture& picture = signal.picture;
  out.width = picture.width;
  out.height = picture.height;
  // Only the three planes are moved into the result; alpha goes no further than the connector.
  out.planes[0] = std::move(picture.planes[0]);
  if (out.sampling == Sampling::FourFourFour) {
    out.planes[1] = std::move(picture.planes[1]);
    out.planes[2] = std::move(picture.planes[2]);
    return true;
  }
  const std::uint32_t chromaWidth = out.ChromaWidth();
  for (std::size_t c = 1; c < 3; ++c) {
    std::vector<std::uint16_t>& plane = out.planes[c];
    plane.resize(std::size_t{chromaWidth} * out.height);
    const std::uint16_t* full = picture.planes[c].data();
    for (std::uint32_t row = 0; row < out.height; ++row) {
      const std::uint16_t* from = full + std::size_t{row} * out.width;
      std::uint16_t* to = plane.data() + std::size_t{row} * chromaWidth;
      // 4:2:2 keeps the chroma sample at every even column, 0, 2, 4 and so on, without filtering.
      for (std::uint32_t x = 0; x < chromaWidth; ++x) to[x] = from[2 * x];
    }
  }
  return true;
}

}  // namespace

// An unknown connector gives an empty view.
std::string_view ConnectorKey(Connector connector) {
  for (const ConnectorNames& names : kConnectors) {
    if (names.connector == connector) return names.key;
  }
  return {};
}

std::optional<Connector> ConnectorOfKey(std::string_view key) {
  for (const ConnectorNames& names : kConnectors) {
    if (names.key == key) return names.connector;
  }
  return std::nullopt;
}

std::string_view ConnectorLabel(Connector connector) {
  for (const ConnectorNames& names : kConnectors) {
    if (names.connector == connector) return names.label;
  }
  return {};
}

// Lists the three physical outputs, with the second one chosen by hdmiBoard; the frame store is
// not among them.
std::vector<Connector> ConnectorsOf(const OutputPathState& state) {
  return {Connector::Sdi1, state.hdmiBoard ? Connector::Hdmi : Connector::Sdi2, Connector::Analog};
}

std::string_view FieldOrderName(FieldOrder order) {
  switch (order) {
    case FieldOrder::Progressive:
      return "progressive";
    case FieldOrder::TopFieldFirst:
      return "top field first";
    case FieldOrder::BottomFieldFirst:
      return "bottom field first";
  }
  return {};
}

// Example: an unmixed 4:2:2 YCbCr signal that went through the LUT reads "YCbCr 4:2:2 10-bit,
// through the LUT". A key's text ignores model and sampling.
std::string ConnectorPicture::Carries() const {
  if (!signal) return "no signal";
  std::string words;
  if (key) {
    words = "key";
  } else {
    const bool analogComponent = connector == Connector::Analog;
    if (analogComponent) {
      words = model == ColourModel::Rgb ? "RGB" : "component YCbCr";
    } else {
      words = std::string(model == ColourModel::Rgb ? "RGB" : "YCbCr") +
              (sampling == Sampling::FourTwoTwo ? " 4:2:2" : " 4:4:4") + " 10-bit";
    }
  }
  if (dualLink) words += ", dual link";
  if (secondPicture) words += ", the second picture";
  if (mixed) words += ", through the mixer";
  if (throughLut) words += ", through the LUT";
  return words;
}

bool DescribeConnector(const OutputPathState& state, Connector connector, ConnectorPicture& out,
                       std::string& failure) {
  return Follow(state, nullptr, connector, out, failure);
}

// Returns true when a route step's source name contains the phrase "channel 2's frame store". A
// failed description counts as not reading it.
bool ConnectorReadsKeyStore(const OutputPathState& state, Connector connector) {
  ConnectorPicture described;
  std::string ignored;
  if (!DescribeConnector(state, connector, described, ignored)) return false;
  for (const std::string& step : described.route) {
    if (step.find("channel 2's frame store") != std::string::npos) return true;
  }
  return false;
}

// Whether the connector is fed straight by the frame store's YCbCr, or by a colour-space stage's
// YCbCr whose input is the frame store, and carries it at 4:2:2.
bool IsStraightRoute(const OutputPathState& state, const ConnectorPicture& described) {
  // Any stage flag, RGB, or 4:4:4 sampling rules out the shortcut.
  if (!described.signal || described.key || described.dualLink || described.secondPicture ||
      described.throughLut || described.mixed || described.model != ColourModel::YCbCr ||
      described.sampling != Sampling::FourTwoTwo) {
    return false;
  }
  const auto frameStore = [](std::uint32_t source) {
    return source == static_cast<std::uint32_t>(Source::FrameStoreYCbCr) ||
           source == static_cast<std::uint32_t>(Source::FrameStoreRgb);
  };
  // The frame-store connector passes the flag checks only when it holds YCbCr, which is enough.
  if (described.connector == Connector::FrameStore) return true;
  std::string ignored;
  const std::optional<CrosspointField> field =
      FieldOfConnector(state, described.connector, ignored);
  if (!field) return false;
  const std::uint32_t source = state.FieldValue(*field);
  if (source == static_cast<std::uint32_t>(Source::FrameStoreYCbCr)) return true;
  // A colour stage's YCbCr outlet counts as straight when its input is either of the main store's
  // outlets, YCbCr or RGB. Chains of longer than one stage do not.
  if (source == static_cast<std::uint32_t>(Source::ColourStage1YCbCr))
    return frameStore(state.FieldValue(kColourStage1Input));
  if (source == static_cast<std::uint32_t>(Source::ColourStage2YCbCr))
    return frameStore(state.FieldValue(kColourStage2Input));
  return false;
}

bool ComputeConnector(const OutputPathState& state, const OutputPathFrames& frames,
                      Connector connector, ConnectorPicture& out, std::string& failure) {
  // The planes' storage is kept from one frame to the next.
  std::array<std::vector<std::uint16_t>, 3> planes = std::move(out.planes);
  // Describing first chooses the route cheaply and fills everything except the planes.
  if (!Follow(state, nullptr, connector, out, failure)) return false;
  if (IsStraightRoute(state, out)) {
    if (!StraightFourTwoTwo(frames.channel1, state.channel1, state.colourSpace, planes)) {
      failure = "channel 1: the frame does not hold a picture of the raster";
      return false;
    }
    out.planes = std::move(planes);
    return true;
  }
  // Follows the same route again, this time with frames, building the picture at each stage.
  return Follow(state, &frames, connector, out, failure);
}

}  // namespace orvik::outputpath
