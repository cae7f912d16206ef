// What a connector of the board carries: its crosspoint field followed back through every stage
// to the frame stores, and the picture computed as the 10-bit code values the link carries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "component_picture.h"
#include "output_path_state.h"

namespace orvik::outputpath {

enum class Connector { Sdi1, Sdi2, Hdmi, Analog, FrameStore };

// "sdi1", "sdi2", "hdmi", "analog", "framestore".
std::string_view ConnectorKey(Connector connector);
std::optional<Connector> ConnectorOfKey(std::string_view key);
// "SDI1", "SDI2", "HDMI", "Analog", "Frame store".
std::string_view ConnectorLabel(Connector connector);
// The connectors this board has, in the order a status names them.
std::vector<Connector> ConnectorsOf(const OutputPathState& state);

enum class Sampling { FourTwoTwo, FourFourFour };
enum class FieldOrder { Progressive, TopFieldFirst, BottomFieldFirst };
std::string_view FieldOrderName(FieldOrder order);

struct ConnectorPicture {
  Connector connector = Connector::Sdi1;
  // False when the connector's field names source 0: no signal, and nothing else below is set.
  bool signal = false;
  // A key signal: the key as luma (64 transparent, 940 opaque), Cb and Cr at 512.
  bool key = false;
  // Both SDI connectors carry one 4:4:4 picture between them (SMPTE 372M).
  bool dualLink = false;
  bool secondPicture = false;
  // The video format the connector carries: the primary's, or the secondary format for the
  // converter's second picture.
  std::uint32_t videoFormat = 0;
  bool throughLut = false;
  bool mixed = false;
  ColourModel model = ColourModel::YCbCr;
  Sampling sampling = Sampling::FourTwoTwo;
  FieldOrder fieldOrder = FieldOrder::Progressive;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The crosspoint followed back: "138.1 <- 16 (the second colour-space stage (YCbCr))", ...
  std::vector<std::string> route;
  // Y, Cb, Cr or R, G, B code values, row by row, top row first. Plane 0 has width x height
  // values; with 4:2:2 planes 1 and 2 have (width + 1) / 2 a row, the samples co-sited with the
  // even pixels. Empty when only described.
  std::array<std::vector<std::uint16_t>, 3> planes;

  std::uint32_t ChromaWidth() const noexcept {
    return sampling == Sampling::FourTwoTwo ? (width + 1) / 2 : width;
  }
  // "YCbCr 4:2:2 10-bit, through the LUT", "key", "no signal".
  std::string Carries() const;
};

// The connector's description without its picture (no frame is read). False, with the reason,
// when the board has no such connector or a field names a source the output path does not have.
bool DescribeConnector(const OutputPathState& state, Connector connector, ConnectorPicture& out,
                       std::string& failure);

// The frames the stages read, as stored (the whole raster), each for its channel's frame on output.
struct OutputPathFrames {
  std::span<const std::byte> channel1;
  // Needed only when a field names channel 2's frame store (the keyer's key image).
  std::span<const std::byte> channel2;
};

// Whether computing the connector reads channel 2's frame.
bool ConnectorReadsKeyStore(const OutputPathState& state, Connector connector);

// The description and the picture. False, with the reason, as DescribeConnector, and also when
// a frame is not of a format the output path reads or a stage is not one it computes.
bool ComputeConnector(const OutputPathState& state, const OutputPathFrames& frames,
                      Connector connector, ConnectorPicture& out, std::string& failure);

}  // namespace orvik::outputpath
