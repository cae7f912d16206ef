// The fixed failure texts of the settings layer (lastError) and the fallback texts it puts into
// description records. Shared by every catalogue so that one text has one spelling.
#pragma once

#include <string_view>

inline constexpr std::string_view kBoardNotOpened = "Board Not Opened";
inline constexpr std::string_view kBoardNotOpenedDescription = "Board Not Opened.";
inline constexpr std::string_view kCouldNotOpenBoard = "Could Not Open Board";
inline constexpr std::string_view kVideoFormatNotFound = "Video Format Not Found";
inline constexpr std::string_view kUnknownBoardType = "Unknown Board Type";
inline constexpr std::string_view kSDIFormatNotFound = "SDI Format Not Found";
inline constexpr std::string_view kFailedToGetAnalogOutputDescription =
    "Failed to Get Analog Output Description";
inline constexpr std::string_view kCouldNotFillAnalogDefault = "Could Not Fill Analog Default";
inline constexpr std::string_view kSecondVideoFormatNotFound = "Second Video Format Not Found";
inline constexpr std::string_view kConvertVideoModeNotFound = "Convert Video Mode Not Found";
inline constexpr std::string_view kVideoInputFormatNotFound = "Video Input Format Not Found";
inline constexpr std::string_view kVideoLimitFormatNotFound = "Video Limit Format Not Found";
inline constexpr std::string_view kRGBLevelFormatNotFound = "RGB Level Format Not Found";
inline constexpr std::string_view kCouldNotFillVideoInputDefault =
    "Could Not Fill Video Input Default";
// The LUT or the keyer could not be switched (the board has none, or the register failed).
inline constexpr std::string_view kCouldNotTurnOffCCMode = "Could Not Turn Off CC Mode";

// Record texts when no board is open, or when an input choice has no entry.
inline constexpr std::string_view kNotAValidBoardID = "Not a Valid Board ID.";
inline constexpr std::string_view kNotAValidInput = "Not a Valid Input.";
