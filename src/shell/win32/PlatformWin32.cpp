/*
 * Locks and clock are not members: they are the references that SystemNamedLocks and SystemClock
 * return.
 */
#include "shell/win32/PlatformWin32.h"

namespace keylume {

platform::NamedLocks& WindowsPlatform::Locks() {
    return platform::SystemNamedLocks();
}

platform::Clock& WindowsPlatform::Time() {
    return platform::SystemClock();
}

}  // namespace keylume
