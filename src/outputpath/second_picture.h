// The format converter's second picture: the primary picture brought to the secondary format's
// raster and colourimetry.
#pragma once

#include <cstdint>
#include <optional>

#include "card/raster_geometry.h"
#include "colour_space.h"
#include "component_picture.h"

namespace orvik::outputpath {

// The secondary format (its video-format code) that register 131's converter selections make of
// the primary format: the converter modes the secondary-format choices set for each primary
// format, matched by their selections. Empty when the selections form none of them.
std::optional<std::uint32_t> SecondaryFormatOfConverter(std::uint32_t primaryFormat,
                                                        std::uint32_t converterRegister);

// The active picture size of a video format: 1920x1080, 1280x720, 720x486 or 720x576.
struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
PictureSize PictureSizeOfFormat(std::uint32_t videoFormat);
bool IsProgressiveFormat(std::uint32_t videoFormat);

// The converter: the whole picture scaled to `size` (bilinear, sample centres aligned, each
// component rounded to nearest; the aspect is not kept, the picture fills the raster), then, when
// the two standards' matrices differ, its YCbCr carried from one matrix to the other as an
// up/down converter does (BT.709 <-> BT.601), rounded once.
void ConvertPicture(const ComponentPicture& in, YCbCrMatrix from, YCbCrMatrix to, PictureSize size,
                    ComponentPicture& out);

// YCbCr of one matrix to YCbCr of the other, through R'G'B' without rounding in between.
void ChangeMatrix(ComponentPicture& picture, YCbCrMatrix from, YCbCrMatrix to);

}  // namespace orvik::outputpath
