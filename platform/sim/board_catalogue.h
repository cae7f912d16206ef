// What the substitute driver knows about the boards it simulates: interface classes, memory size,
// frame size per geometry and format, which boards carry a configuration flash, and frame rates.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "win/win_types.h"

namespace orvik::sim {

// The device-interface class of a board type (also the property set of its requests).
std::optional<win::Guid> InterfaceClassOfType(int boardType);
// The board type whose interface class this is; 0 when none.
int BoardTypeOfInterfaceClass(const win::Guid& interfaceClass);

struct FrameMemoryGeometry {
  std::uint32_t frameBytes;  // one frame at the board's base geometry
  std::uint32_t frameCount;  // frames at the base geometry
  std::uint64_t TotalBytes() const { return std::uint64_t{frameBytes} * frameCount; }
};
// Boards without a known memory get 8 frames of 8 MiB.
FrameMemoryGeometry FrameMemoryOf(std::uint32_t boardId);

// Bytes of one frame at frame geometry `geometry` (0-17) in frame-buffer format `format`.
std::uint32_t FrameBytesAt(std::uint32_t boardId, std::uint32_t geometry, std::uint32_t format);

// Boards whose bit-file header is read from the configuration flash (registers 58, 59, 61).
bool HasConfigurationFlash(std::uint32_t boardId);
// Boards whose register 267 bit 3 turns geometries 0 and 10 into 16 and 17.
bool HasExtendedGeometries(std::uint32_t boardId);

// Every board ID the memory tables know, in ascending order: the models a rig can be made of.
std::vector<std::uint32_t> KnownBoardIds();

// The board of a rig that names none: one board of type 4 of this ID.
std::uint32_t DefaultRigBoardId();
// Boards whose bit-file header carries the padding of the newer parts' family.
bool HasPaddedBitFileHeader(std::uint32_t boardId);

struct FrameRate {
  std::uint32_t numerator;
  std::uint32_t denominator;
};
// Frames per second of a frame-rate code (0-15) of register 0; unknown codes run at 29.97.
FrameRate FrameRateOfCode(std::uint32_t rateCode);

}  // namespace orvik::sim
