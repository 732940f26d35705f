#!/usr/bin/env bash
# Builds Keylume and starts it: on the real keyboard when one is attached, otherwise on the
# built-in simulated keyboard. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The tests are configured only where their toolchain is installed (scripts/test.sh installs it):
# running the program needs none of it.
tests=OFF
if dpkg-query -W -f='${Status}\n' libgtest-dev libgmock-dev libbenchmark-dev 2>/dev/null |
    grep -c "install ok installed" | grep -qx 3; then
  tests=ON
fi
cmake --preset default -DKEYLUME_BUILD_TESTS=$tests -DKEYLUME_BUILD_BENCH=$tests >/dev/null
cmake --build --preset default --target keylume

# The keyboard shows up as hidraw nodes of vendor 1a2c, product 2d3e.
keyboard_attached() {
  grep -qis '^HID_ID=.*:00001A2C:00002D3E$' /sys/class/hidraw/*/device/uevent 2>/dev/null
}

if keyboard_attached; then
  exec build/default/src/app/keylume "$@"
fi
echo "run: no keyboard attached; starting on the built-in simulated keyboard"
exec build/default/src/app/keylume --simulate "$@"
