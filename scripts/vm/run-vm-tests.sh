#!/usr/bin/env bash
# Runs the Linux-backend tests against a real kernel: Debian's own kernel, booted in qemu (software
# emulation) from an initramfs of busybox, the kernel modules the tests need (hid, uhid, hid-generic,
# evdev, uinput) and the test binaries with their libraries. The result is read from the serial
# console.
#
# Usage: scripts/vm/run-vm-tests.sh BUILD_DIR [TEST_BINARY...]
# Exit codes: 0 passed, 1 failed, 77 skipped (no qemu or no kernel package to be had here).
set -uo pipefail
source "$(dirname "$0")/vm-common.sh"

build="$(realpath "${1:?usage: run-vm-tests.sh BUILD_DIR [TEST_BINARY...]}")"
shift
binaries=("$@")
[ ${#binaries[@]} -gt 0 ] || binaries=("$build/tests/vm/vm_test")
vm_stage="VM stage"
vm_work="$build/vm"

vm_check_tools
for b in "${binaries[@]}"; do [ -x "$b" ] || { echo "$vm_stage: missing test binary $b"; exit 1; }; done
mkdir -p "$vm_work"
vm_fetch_kernel "$vm_work"

root="$vm_work/root"
vm_new_root "$root" "$vm_work"
for b in "${binaries[@]}"; do vm_copy_with_libs "$root" "$b" /tests; done
{
  echo '#!/bin/sh'
  echo 'mount -t proc proc /proc; mount -t sysfs sysfs /sys; mount -t devtmpfs devtmpfs /dev'
  echo 'mount -t tmpfs tmpfs /tmp; mount -t tmpfs tmpfs /run; chmod 700 /run'
  for m in "${vm_modules[@]}"; do echo "insmod /modules/$m.ko"; done
  echo 'export XDG_RUNTIME_DIR=/run HOME=/tmp KEYLUME_IN_VM=1'
  echo 'cd /tmp; rc=0'
  for b in "${binaries[@]}"; do
    echo "/tests/$(basename "$b") --gtest_color=no || rc=1"
  done
  echo 'echo "KEYLUME-VM-RESULT: $rc"'
  echo 'poweroff -f'
} > "$root/init"
vm_pack "$root" "$vm_work/initrd.cpio"

vm_boot "$vm_work" "$vm_work/initrd.cpio" 1024 280
vm_verdict "$vm_work"
