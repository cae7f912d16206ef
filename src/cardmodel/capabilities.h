// What each board model can do, as pure functions of its board ID (register 50). No register
// access: the tables are data, and unknown IDs give each function's default.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr std::uint32_t kNoBoardID = 0xFFFFFFFFu;

bool BoardAddressesFramesByIndex(std::uint32_t boardID);
bool BoardHasLUT(std::uint32_t boardID);
bool BoardHasTimecodeInputs(std::uint32_t boardID);
bool BoardHasAnalogOutput(std::uint32_t boardID);
bool BoardHasConverter2(std::uint32_t boardID);
bool BoardHasConverter1(std::uint32_t boardID);
bool BoardHasExtendedGeometries(std::uint32_t boardID);
bool BoardHasAudio(std::uint32_t boardID);
bool BoardHasAnalogAudioInput(std::uint32_t boardID);
bool BoardHasSecondInputStatus(std::uint32_t boardID);
bool BoardWaitsAfterRegister128(std::uint32_t boardID);
bool BoardHasMixerRegisters(std::uint32_t boardID);
bool BoardFrameSizeVaries(std::uint32_t boardID);

// Card-memory geometry: bytes per channel area, bytes and count of frames at the base geometry.
std::uint32_t BoardFrameMemorySize(std::uint32_t boardID);
std::uint32_t BoardFrameBytes(std::uint32_t boardID);
std::uint32_t BoardFrameCount(std::uint32_t boardID);
// Frame size and count at a frame geometry (0-17) and frame-buffer format (0-23).
std::uint32_t FrameBytesForFormat(std::uint32_t boardID, std::uint32_t geometry,
                                  std::uint32_t frameBufferFormat);
std::uint32_t FrameCountForFormat(std::uint32_t boardID, std::uint32_t geometry,
                                  std::uint32_t frameBufferFormat);
// How many registers (from 0) a bit-file switch saves and restores; 0 for unknown boards.
std::uint32_t BoardRegisterCount(std::uint32_t boardID);

// The board-name table: a model name followed by one blank; "BOARD NOT FOUND " for kNoBoardID;
// empty for an ID the table does not know.
std::string_view BoardNameForID(std::uint32_t boardID);
