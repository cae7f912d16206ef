// The crosspoint entries that connect a channel's frame store to the outputs while a test pattern
// is shown. Each entry puts a source code into an 8-bit routing field.
#pragma once

#include <cstdint>

#include "card/register_write_list.h"

// Appends the routing of `channel` (1, 2, 9, 10) for frame-buffer `format` to `list`. Answers the
// last append's result; false when the combination has no route (QRez, or a YCbCr format on a
// channel the card does not have), in which case nothing is appended.
bool AppendTestPatternRouting(RegisterWriteList& list, std::uint32_t channel, std::uint32_t format,
                              bool routeFlag);
