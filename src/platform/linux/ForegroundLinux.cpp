/*
 * Linux offers no way to bring a window forward here, so TakeForeground always reports false.
 */
#include "platform/Foreground.h"

namespace keylume::platform {

bool TakeForeground(std::uintptr_t) {
    return false;
}

}  // namespace keylume::platform
