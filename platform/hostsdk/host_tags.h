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

// Construction tag of a preferences page: the number of its dialog template.
inline constexpr Tag kPrefsPageTemplate = 0x10010000;

// Attributes of the host's Preview base.
inline constexpr Tag kPreviewCurrentFrame = 0x10040000;
// The preview's upper frame limit (the stand-in host's own attribute).
inline constexpr Tag kPreviewFrameLimit = 0x10040008;

}  // namespace orvik::hostsdk
