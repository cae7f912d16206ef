// The bit-file header at the start of the configuration flash, as the boards that keep their
// bit-file there answer it: a fixed preamble, keyed texts, the bitstream length and the
// synchronisation word that starts the bitstream.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "driver/driver_records.h"

inline constexpr std::size_t kFlashHeaderBytes = 256;

// Fills date, time, design name, part name (at most 16 characters each) and the bitstream length
// of info from a flash header. When the header does not match, info is left as it was and the
// answer is false.
bool ParseFlashHeader(std::span<const std::byte, kFlashHeaderBytes> header, BitFileInfo& info);
