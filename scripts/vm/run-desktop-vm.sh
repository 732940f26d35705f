#!/usr/bin/env bash
# Runs the whole program against a real kernel and judges it by what a desktop's own input stack
# makes of it: Debian's kernel in qemu (as run-vm-tests.sh boots it), Debian's systemd-udevd
# setting up the devices as on a desktop, a uhid-played keyboard, the real keylume on the real
# Linux backends (offscreen, a scenario script), and Debian's libinput tools, evtest and, as a
# peer to measure against, interception-tools. tests/vm/DesktopRunTest.cpp drives it all.
#
# Usage: scripts/vm/run-desktop-vm.sh BUILD_DIR [PROGRAM [TEST_BINARY]]
#   PROGRAM defaults to BUILD_DIR/src/app/keylume (its uires and config.xml beside it), the test
#   binary to BUILD_DIR/tests/vm/vm_desktop_test. With KEYLUME_VM_SHELL set, that shell command
#   runs in the VM (once udev has settled) instead of the tests, to look around.
# Exit codes: 0 passed, 1 failed, 77 skipped (a tool or package that cannot be had here).
set -uo pipefail
source "$(dirname "$0")/vm-common.sh"

build="$(realpath "${1:?usage: run-desktop-vm.sh BUILD_DIR [PROGRAM [TEST_BINARY]]}")"
program="$(realpath "${2:-$build/src/app/keylume}")"
tests="$(realpath "${3:-$build/tests/vm/vm_desktop_test}")"
command=${KEYLUME_VM_SHELL:-}
source_dir="$(realpath "$(dirname "$0")/../..")"
vm_stage="VM desktop stage"
vm_work="$build/vm/desktop"

vm_check_tools
for f in "$program" "$tests"; do [ -x "$f" ] || { echo "$vm_stage: missing $f"; exit 1; }; done
# The judges and the peer come from Debian's packages (scripts/install-deps.sh --test).
declare -A package_of=([/usr/bin/udevadm]=udev [/usr/libexec/libinput/libinput-debug-events]=libinput-tools
                       [/usr/bin/evtest]=evtest [/usr/bin/interception]=interception-tools
                       [/usr/bin/stdbuf]=coreutils)
for f in "${!package_of[@]}"; do
  [ -x "$f" ] || vm_skip "$f is missing (Debian package ${package_of[$f]} is not installed)"
done
offscreen=$(ls /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqoffscreen.so 2>/dev/null) ||
  vm_skip "Qt's offscreen platform plugin is missing (package qt6-base-dev)"
mkdir -p "$vm_work"
vm_fetch_kernel "$build/vm"

root="$vm_work/root"
vm_new_root "$root" "$build/vm" kill grep sed ps pidof tail head top
# udev as a desktop has it: the daemon, its rules, the hardware database and the helpers the rules
# call (libinput's device groups among them).
vm_copy_with_libs "$root" /usr/bin/udevadm
mkdir -p "$root/usr/lib/systemd" "$root/usr/lib/udev"
ln -s ../../bin/udevadm "$root/usr/lib/systemd/systemd-udevd"
cp -r /usr/lib/udev/rules.d /usr/lib/udev/hwdb.bin "$root/usr/lib/udev/"
for helper in /usr/lib/udev/*; do
  [ -f "$helper" ] && [ -x "$helper" ] && vm_copy_with_libs "$root" "$helper"
done
cat > "$root/etc/passwd" <<'PASSWD'
root:x:0:0:root:/root:/bin/sh
PASSWD
{
  gid=0
  for group in root tty disk lp kmem dialout cdrom floppy tape audio video input render kvm sgx; do
    echo "$group:x:$gid:"
    gid=$((gid + 1))
  done
} > "$root/etc/group"
# The judges and the peer.
for tool in /usr/bin/libinput /usr/libexec/libinput/libinput-list-devices \
            /usr/libexec/libinput/libinput-debug-events /usr/bin/evtest /usr/bin/stdbuf \
            /usr/libexec/coreutils/libstdbuf.so /usr/bin/interception /usr/bin/uinput; do
  vm_copy_with_libs "$root" "$tool"
done
mkdir -p "$root/usr/share"
cp -r /usr/share/libinput "$root/usr/share/"
# The program as a portable folder (its resources beside it), Qt's offscreen platform and a font.
vm_copy_with_libs "$root" "$program" /opt/keylume
cp -r "$(dirname "$program")/uires" "$(dirname "$program")/config.xml" "$root/opt/keylume/"
vm_copy_with_libs "$root" "$offscreen"
for font in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf; do
  [ -f "$font" ] && { mkdir -p "$root$(dirname "$font")"; cp "$font" "$root$font"; }
done
[ -d /etc/fonts ] && cp -r /etc/fonts "$root/etc/"
# The tests and their data.
vm_copy_with_libs "$root" "$tests" /tests
cp -r "$source_dir/tests/vm/desktop" "$root/tests/"

{
  echo '#!/bin/sh'
  echo 'mount -t proc proc /proc; mount -t sysfs sysfs /sys; mount -t devtmpfs devtmpfs /dev'
  echo 'mount -t tmpfs tmpfs /tmp; mount -t tmpfs tmpfs /run; chmod 700 /run'
  echo 'ln -s /proc/self/fd /dev/fd; ln -s fd/0 /dev/stdin; ln -s fd/1 /dev/stdout; ln -s fd/2 /dev/stderr'
  for m in "${vm_modules[@]}"; do echo "insmod /modules/$m.ko"; done
  echo '/usr/lib/systemd/systemd-udevd --daemon'
  echo 'udevadm trigger --type=subsystems --action=add; udevadm trigger --type=devices --action=add'
  echo 'udevadm settle --timeout=30'
  echo 'export XDG_RUNTIME_DIR=/run HOME=/tmp KEYLUME_IN_VM=1 PATH=/usr/bin'
  echo 'export KEYLUME_PROGRAM=/opt/keylume/keylume KEYLUME_DESKTOP_DATA=/tests/desktop'
  echo 'cd /tmp; rc=0'
  if [ -n "$command" ]; then
    printf '%s\n' "$command"
  else
    echo '/tests/vm_desktop_test --gtest_color=no || rc=1'
  fi
  echo 'echo "KEYLUME-VM-RESULT: $rc"'
  echo 'poweroff -f'
} > "$root/init"
vm_pack "$root" "$vm_work/initrd.cpio"

vm_boot "$build/vm" "$vm_work/initrd.cpio" 1536 280
if [ -n "$command" ]; then
  tr -d '\r' < "$vm_work/console.log"
  exit 0
fi
vm_verdict "$build/vm"
