/*
 * Reads a format's display name or colour kind from its table row; unnamed values give an empty
 * name and YCbCr.
 */
#include "cardmodel/frame_buffer_formats.h"

std::string_view FrameBufferFormatName(std::uint32_t format) {
  return FrameBufferFormatFactsOf(format).name;
}

FrameBufferColourKind ColourKindOfFrameBufferFormat(std::uint32_t format) {
  return FrameBufferFormatFactsOf(format).colourKind;
}
