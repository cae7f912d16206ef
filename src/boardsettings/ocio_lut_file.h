// Colour LUT files in the formats colourists exchange (.cube, .spi1d, .csp, .3dl, .clf and the
// others OpenColorIO reads), sampled to the board's 1024 entries per channel. The board's LUT is
// one curve per channel over its 10-bit codes: code i stands for the value i / 1023 and an output
// value v becomes the code v * 1023, rounded and held to 0-1023. A file's own domain (a .cube's
// DOMAIN_MIN/MAX, a .spi1d's "From") is applied by OpenColorIO, so the board samples the same
// transform a grading application applies to values 0 to 1.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "boardsettings/lut_file.h"

// What to do with a transform that mixes the colour channels (a 3D LUT, a matrix with cross
// terms, a saturation): the board's LUT maps each channel on its own and cannot hold it.
enum class ChannelMixing {
  Refuse,    // the file is refused, saying why
  GreyAxis,  // each channel takes the transform's response along the grey axis (r = g = b)
};

// What a file holds, as OpenColorIO read it.
struct ColourLutDescription {
  std::string format;      // the format names OpenColorIO reads the extension as
  std::string shape;       // "1D LUT, 4096 entries", "3D LUT, 33x33x33", "no table"
  std::uint32_t size = 0;  // entries of a 1D LUT, grid points per side of a 3D LUT
  bool threeD = false;
  double domainMin = 0.0;  // the input values the table spans (red channel)
  double domainMax = 1.0;
  bool mixesChannels = false;  // the transform mixes channels (a 3D LUT always counts)
  bool approximated = false;   // ...and was taken along the grey axis
};

struct ColourLutReading {
  // kLutFileOk, kLutFileCannotOpen (missing, not a regular file, too big, unreadable) or
  // kLutFileBad (OpenColorIO cannot read it; a value is no finite number or a domain is empty,
  // reversed or not finite; or it mixes channels and that was refused).
  std::int32_t result = kLutFileBad;
  // On failure: what is wrong, naming the file and, where OpenColorIO says it, the line.
  std::string error;
  ColourLutDescription description;
  // The curves as a ".lut" file holds them: block 0 red, block 1 green, block 2 blue, in codes.
  std::array<LutChannel, 3> blocks{};
};

// The largest file handed to OpenColorIO: far beyond a 65-point 3D LUT or a 65536-entry 1D LUT
// in text, and it bounds what a hostile file can make the parsers read and hold.
inline constexpr std::uintmax_t kMaxColourLutFileBytes = 32u << 20;

// Reads `path` through OpenColorIO (a file transform in a raw configuration, applied on the CPU).
// Nothing is thrown. Readings are kept by file identity (path, size, modification time), so a
// reload of an unchanged file before every frame does not parse it again.
ColourLutReading ReadColourLutFile(const std::filesystem::path& path, ChannelMixing mixing);

// The file extensions OpenColorIO reads LUTs by, in its order without repeats and without "lut"
// (that extension is the system's own text format).
std::vector<std::string> ColourLutExtensions();
