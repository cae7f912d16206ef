// Where a LUT file enters the product: the system's own ".lut" text goes to LoadLUTFile exactly as
// before, a file of any other extension through OpenColorIO (ocio_lut_file.h), unless its first
// 100 lines hold the ".lut" header (the system's reader took such a file whatever its name). Both
// end in the same three blocks of codes, in the same order, for PackLUT.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "boardsettings/lut_file.h"
#include "boardsettings/ocio_lut_file.h"

// True for a path whose extension is ".lut" in any case (the file name case the dialog's filter
// takes on the system the records come from).
bool IsSystemLutFile(std::wstring_view path);

struct LutFileLoad {
  // LoadLUTFile's result for a ".lut" file; the OpenColorIO reading's result for another.
  std::int32_t result = kLutFileBad;
  // For a file read through OpenColorIO: what it holds, and on failure why (naming the file).
  std::optional<ColourLutDescription> colour;
  std::string error;
};

// Reads `path` into the three arrays in LoadLUTFile's order: the file's block 0 (red) into
// `first`, block 1 (green) into `second`, the last parameter, and block 2 (blue) into `third`.
LutFileLoad LoadLutFileOfAnyFormat(std::wstring_view path, LutChannel& first, LutChannel& third,
                                   LutChannel& second,
                                   ChannelMixing mixing = ChannelMixing::Refuse);

// Why a load failed, in words naming the file and, where the file shows it, the line: for a tool
// to tell what is wrong with a file that the card output refused.
std::string LutFileRefusal(const std::string& file, const LutFileLoad& load);
// Reads `file` as the card output does: empty when it loads, otherwise why not, as above.
std::string LutFileRefusal(const std::string& file);
