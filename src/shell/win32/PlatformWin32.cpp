#include "app/win32/WindowsPlatform.h"

namespace keylume {

platform::NamedLocks& WindowsPlatform::Locks() {
    return platform::SystemNamedLocks();
}

platform::Clock& WindowsPlatform::Time() {
    return platform::SystemClock();
}

}  // namespace keylume
