/*
 * Builds the Linux platform: only the filter takes the keyboard's vendor and product, and locks
 * and clock come from SystemNamedLocks and SystemClock.
 */
#include "shell/linux/PlatformLinux.h"

namespace keylume {

LinuxPlatform::LinuxPlatform(std::uint16_t keyboardVendor, std::uint16_t keyboardProduct)
    : filter_(keyboardVendor, keyboardProduct) {}

platform::NamedLocks& LinuxPlatform::Locks() {
    return platform::SystemNamedLocks();
}

platform::Clock& LinuxPlatform::Time() {
    return platform::SystemClock();
}

}  // namespace keylume
