// The route most boards are set to: a connector fed straight by the frame store's YCbCr, or by a
// colour-space stage's YCbCr whose input is the frame store. It is computed in one pass from the
// stored frame into the connector's 4:2:2 planes, with no picture in between: the same codes as
// the stage by stage computation, at a fraction of its memory traffic.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "colour_space.h"
#include "frame_store_view.h"

namespace orvik::outputpath {

// Y (width a row), Cb and Cr ((width + 1) / 2 a row, co-sited with the even pixels) of the
// frame store's active picture, in the frame store's own YCbCr or converted from its RGB with
// `space`. False, with nothing written, for a format or frame ReadFrameStore would refuse.
bool StraightFourTwoTwo(std::span<const std::byte> frame, const FrameStoreLayout& layout,
                        const ColourSpace& space,
                        std::array<std::vector<std::uint16_t>, 3>& planes);

}  // namespace orvik::outputpath
