// Dialog template 102, the preferences page, as this library's resources hold it: every control
// with its ID, kind, text, place and size in dialog units, and the labels left of the lists.
#pragma once

#include "ui/dialog_template.h"

inline constexpr int kPrefsPageTemplateId = 102;

// Control IDs of the page.
inline constexpr int kIdAutoResize = 1000;
inline constexpr int kIdEnableLut = 1001;
inline constexpr int kIdPreviewOptions = 1004;
inline constexpr int kIdPrimaryFormat = 1005;
inline constexpr int kIdBoard = 1006;
inline constexpr int kIdColorOptions = 1007;
inline constexpr int kIdSecondaryFormat = 1008;
inline constexpr int kIdConvertMode = 1009;
inline constexpr int kIdSdi1Output = 1010;
inline constexpr int kIdSecondOutput = 1011;
inline constexpr int kIdAnalogOutput = 1012;
inline constexpr int kIdReference = 1013;
inline constexpr int kIdTestOptions = 1014;
inline constexpr int kIdUpload = 1015;
inline constexpr int kIdPixelChoice = 1016;
inline constexpr int kIdSdMatrix = 1017;
inline constexpr int kIdHdMatrix = 1018;
inline constexpr int kIdTestPattern = 1019;
inline constexpr int kIdImportLut = 1020;
inline constexpr int kIdClearLut = 1021;
inline constexpr int kIdLutName = 1022;
inline constexpr int kIdRgbRange = 1023;
inline constexpr int kIdSecondOutputLabel = 1024;

// The template, registered in this library's resources from the first call on.
const orvik::ui::DialogTemplate& PrefsPageTemplate();
