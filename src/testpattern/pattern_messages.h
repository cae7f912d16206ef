// The failure texts of the test patterns, shown through the driver's DisplayError.
#pragma once

#include <string_view>

inline constexpr std::string_view kUnsupportedStandardOrFormatMessage =
    "Unsupported video standard/framebuffer format.";
inline constexpr std::string_view kUnsupportedFrameBufferMessage =
    "Unsupported framebuffer standard requested.";
inline constexpr std::string_view kBorderUnsupportedStandardMessage =
    "DownloadBorderTestPattern(): Unsupported framebuffer standard requested.";
