// The clip the host plays when it is given no files: colour bars sliding sideways, a white box
// crossing the picture and the frame number in big digits, so that a monitor shows at a glance
// that frames arrive, in order and in time.
#pragma once

#include <cstdint>

#include "hostsdk/image.h"

namespace orvik::host {

inline constexpr std::int32_t kGeneratedClipLength = 100;

// Draws frame `frame` (0 or more) of the clip into `image`, whatever its size.
void DrawGeneratedFrame(hostsdk::Image& image, std::int64_t frame);

}  // namespace orvik::host
