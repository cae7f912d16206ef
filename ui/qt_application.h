// The Qt application the renderings need. A host that shows pages makes its own; elsewhere (tests,
// tools) the first rendering makes one that lives until the process ends. Without a display
// (neither DISPLAY nor WAYLAND_DISPLAY set and no QT_QPA_PLATFORM chosen) Qt renders offscreen.
#pragma once

namespace orvik::ui {

// True when a widget application exists (made here if needed).
bool EnsureApplication();

}  // namespace orvik::ui
