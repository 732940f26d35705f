#pragma once

#include <cstdint>

namespace keylume::platform {

// Lets a window of this process (its native handle; a hidden one too) take the foreground, and
// says whether the window system handed it over. A menu opened from the tray icon needs it on
// Windows: there a popup of a process in the background closes as soon as it opens. X11 and
// Wayland need nothing of the kind: there this does nothing and answers false.
bool TakeForeground(std::uintptr_t nativeWindow);

}  // namespace keylume::platform
