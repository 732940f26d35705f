#!/usr/bin/env bash
# The Windows GUI stage: keylume.exe and its window tests built against the static Qt for Windows
# (scripts/win/build-qt.sh builds it once into its cache, about 20 minutes on a fresh machine, and
# reuses it afterwards), then run under wine: the toolkit, window and editor test programs on the
# offscreen platform, the program's Windows start-up (driver check through devcon), and the
# end-to-end scenarios against keylume.exe --simulate with the Linux program's expected traces.
# Where the toolchain or wine cannot be had it prints "WINDOWS GUI STAGE SKIPPED (not passed)" and
# exits 0 without claiming a pass; a build or test failure exits non-zero.
set -uo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)
skip() {
  echo "WINDOWS GUI STAGE SKIPPED (not passed): $1"
  exit 0
}

scripts/win/install-deps.sh || skip "the mingw-w64 toolchain or wine could not be installed"
for tool in x86_64-w64-mingw32-g++-posix wine wineserver wineboot rsvg-convert icotool perl; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done

set -e
qt=$(scripts/win/build-qt.sh | tail -n 1)
echo "=== Windows GUI stage: Qt for Windows in $qt ($(( $(date +%s) - start )) s)"
# The wine prefix of the Windows stage serves this one too.
export WINEPREFIX="$PWD/build/windows/wineprefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { wineserver -k 2>/dev/null || true; }
trap cleanup EXIT

targets=(keylume keylumectl keylumed shell_test instance_channel_test ui_test ui_thread_test mainwnd_test
         macrodlg_test)
cmake --preset windows-gui -DKEYLUME_WINDOWS_QT="$qt"
cmake --build --preset windows-gui --target "${targets[@]}"
scripts/win/wine-prefix.sh
# A server may already be running (left by a test run): then that one serves.
wineserver -p </dev/null >/dev/null 2>&1 || true
set +e
ctest --preset windows-gui -R '^(shell_test|instance_channel_test|app\.windows_(start|tray)|ui_test|ui_thread_test|mainwnd_test|macrodlg_test|e2e\..*|daemon\..*)$'
rc=$?
echo "=== Windows GUI stage: ctest exit $rc, $(( $(date +%s) - start )) s"
exit $rc
