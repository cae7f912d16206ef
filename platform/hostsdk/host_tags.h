// Tag numbers of the host's class registration and of its base classes. The kind of each is its top
// nibble (see tag_list.h).
#pragma once

#include "hostsdk/tag_list.h"

namespace orvik::hostsdk {

// Registration record tags.
inline constexpr Tag kRegFactory =
    0x60000000;  // Object* (*)(Registry*, const ScriptVal&, const TagList&)
inline constexpr Tag kRegClassInit = 0x60000001;     // bool (*)()
inline constexpr Tag kRegClassCleanup = 0x60000002;  // std::int32_t (*)()
inline constexpr Tag kRegScriptInfo = 0x60000005;    // ScriptInfo*
inline constexpr Tag kRegModuleHandle = 0x60000008;  // the registering library, set by the host
inline constexpr Tag kRegBaseClassId = 0x60000011;   // const FuID* of the base class
inline constexpr Tag kRegClassType = 0x10000000;
inline constexpr Tag kRegBuildText = 0x30000008;
inline constexpr Tag kRegDisplayName = 0x30000002;
// Integer tags a class's registration sets by number; the host reads them, the class only sets
// them.
inline constexpr Tag kRegTag05 = 0x10000005;
inline constexpr Tag kRegTag06 = 0x10000006;
inline constexpr Tag kRegTag12 = 0x10000012;
inline constexpr Tag kRegTag2B = 0x1000002b;

// Construction tag of a preferences page: the number of its dialog template.
inline constexpr Tag kPrefsPageTemplate = 0x10010000;

// Tags and attributes of the host's preview protocol: the play range and current frame a preview
// is given, what it is to play, and the attributes a preview device answers.
inline constexpr Tag kPreviewCurrentFrame = 0x10040000;
inline constexpr Tag kPreviewRangeStart = 0x10040005;
inline constexpr Tag kPreviewRangeEnd = 0x10040006;
inline constexpr Tag kPreviewDeviceVersion = 0x10040004;     // integer attribute
inline constexpr Tag kPreviewRegistrationData = 0x60040002;  // pointer attribute
inline constexpr Tag kPreviewClipToPlay = 0x60040009;        // a Clip
inline constexpr Tag kPreviewFileToPlay = 0x60040000;        // a file name
inline constexpr Tag kPreviewTempFileOwner =
    0x60040001;  // the object whose temporary file is named
// The preview's upper frame limit (the stand-in host's own attribute).
inline constexpr Tag kPreviewFrameLimit = 0x10040008;

}  // namespace orvik::hostsdk
