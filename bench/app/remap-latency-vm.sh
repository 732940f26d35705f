#!/usr/bin/env bash
# A bound key's remap on a real kernel, through the service and through the window, side by side:
# the desktop VM stage (scripts/vm/run-desktop-vm.sh: Debian's kernel in qemu, a uhid-played
# keyboard, udev and libinput) runs keylumed, then keylume, on the real Linux backends, and times
# 1000 key events from the uhid write to the event on the program's virtual keyboard node (and to
# libinput), against interception-tools as a peer on the same keyboard.
#   bench/app/remap-latency-vm.sh [build-dir]
# Needs what the VM stage needs (scripts/install-deps.sh --test); software emulation on a busy
# machine spreads the figures widely: compare runs, not single numbers.
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/default}
filter="DesktopRun.*:DesktopProgram.PassThroughAndRemapAreTimedAgainstThePeer"
for program in keylumed keylume; do
    KEYLUME_VM_SHELL="export KEYLUME_PROGRAM=/opt/keylume/$program; /tests/vm_desktop_test --gtest_color=no --gtest_filter='$filter' || rc=1" \
        scripts/vm/run-desktop-vm.sh "$build" "$build/src/app/$program" >"$build/vm-latency-$program.log" 2>&1
    echo "== $program"
    grep -E "VM-NOTE latency (peer \(|remap: uhid -> virtual)|\[  (PASSED|FAILED)" \
        "$build/vm-latency-$program.log" | sed 's/^VM-NOTE latency /  /'
done
