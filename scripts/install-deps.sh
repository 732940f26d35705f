#!/usr/bin/env bash
# Installs the Debian packages Keylume needs. Only what is missing is installed; nothing is
# downloaded from anywhere else.
# Usage: scripts/install-deps.sh          what building and running the program need (scripts/run.sh)
#        scripts/install-deps.sh --test   that, and the test toolchain (scripts/test.sh, CI)
set -euo pipefail

# Building and running: the compiler, Qt, the device libraries, xcb and libwayland-client (which
# application is in front), the fonts the Chinese texts need and rsvg-convert, which draws the
# installed icons.
packages=(
  build-essential cmake ninja-build pkg-config
  libpugixml-dev qt6-base-dev qt6-base-dev-tools libgl-dev
  libhidapi-dev libudev-dev libevdev-dev
  libxcb1-dev libwayland-dev
  fonts-noto-cjk librsvg2-bin
)
if [ "${1:-}" = --test ]; then
  packages+=(
    # sanitizer builds, formatting and lint
    clang clang-format clang-tidy libclang-rt-14-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # the window under a virtual X server, with a tray host, pointer control and screenshots
    xvfb xauth x11-utils trayer xdotool imagemagick
    # the application in front: an X window manager and two small X programs, a wlroots
    # compositor run headless and its terminal
    openbox x11-apps sway foot
    # the installed files and the Debian package; the service's unit checked by systemd-analyze,
    # its man page found by man
    desktop-file-utils appstream lintian systemd man-db
    # the real kernel's devices in a virtual machine, and what a desktop judges them with there
    qemu-system-x86 busybox-static cpio xz-utils udev libinput-tools evtest interception-tools
  )
  # The Windows stage's cross toolchain and wine; the stage reports itself skipped without them.
  "$(dirname "$0")/win/install-deps.sh" || echo "install-deps: the Windows toolchain could not be installed"
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
