#!/usr/bin/env bash
# Installs the Debian packages Keylume needs. Only what is missing is installed; nothing is
# downloaded from anywhere else.
# Usage: scripts/install-deps.sh          what building and running the program need (scripts/run.sh)
#        scripts/install-deps.sh --test   that, and the test toolchain (scripts/test.sh, CI)
set -euo pipefail

# Building and running: the compiler, Qt, the device libraries, xcb, libwayland-client and sd-bus
# (which application is in front), the fonts the Chinese texts need and rsvg-convert, which draws
# the installed icons.
packages=(
  build-essential cmake ninja-build pkg-config
  libpugixml-dev qt6-base-dev qt6-base-dev-tools libgl-dev
  libhidapi-dev libudev-dev libevdev-dev
  libxcb1-dev libwayland-dev libsystemd-dev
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
  # ... and KDE Plasma's and GNOME's compositors run headless (KWin with qdbus, GNOME Shell),
  # bus daemons of the test's own and two small GTK windows. Installed on their own: where they
  # cannot be had, the rest is still installed and their tests report themselves skipped.
  # Measured here: KDE 149 packages, 43 MB to download, 44 s; GNOME 139 packages, 115 MB, 44 s.
  desktops=(
    kwin-wayland qdbus-qt5 gnome-shell dbus-daemon dbus-bin libglib2.0-bin python3-gi
    gir1.2-gtk-3.0
  )
  # The Windows stage's cross toolchain and wine; the stage reports itself skipped without them.
  "$(dirname "$0")/win/install-deps.sh" || echo "install-deps: the Windows toolchain could not be installed"
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
updated=no
# Installs those of the given packages that are missing.
install_missing() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "install-deps: installing ${missing[*]}"
  if [ "$updated" = no ]; then
    $SUDO apt-get update -qq
    updated=yes
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

install_missing "${packages[@]}"
if [ -n "${desktops+x}" ]; then
  install_missing "${desktops[@]}" ||
    echo "install-deps: the KDE and GNOME desktops could not be installed; their tests will say they were skipped"
fi
