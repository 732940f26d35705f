#include "platform/Foreground.h"

#include <windows.h>

namespace keylume::platform {

bool TakeForeground(std::uintptr_t nativeWindow) {
    // The system allows it here: the shell lets the process whose tray icon was clicked take the
    // foreground.
    return SetForegroundWindow(reinterpret_cast<HWND>(nativeWindow)) != FALSE;
}

}  // namespace keylume::platform
