#!/usr/bin/env bash
# The Windows stage: cross-builds the core, the built-in keyboard and the Windows backends with
# their tests as 64-bit Windows programs (preset "windows") and runs them under wine with ctest.
# Where the toolchain or wine cannot be had it prints "WINDOWS STAGE SKIPPED (not passed)" and
# exits 0 without claiming a pass; a build or test failure exits non-zero.
set -uo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)
skip() {
  echo "WINDOWS STAGE SKIPPED (not passed): $1"
  exit 0
}

scripts/win/install-deps.sh || skip "the mingw-w64 toolchain or wine could not be installed"
for tool in x86_64-w64-mingw32-g++-posix wine wineserver wineboot; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done
scripts/win/fetch-source.sh pugixml src/pugixml.cpp >/dev/null || skip "Debian's pugixml source could not be fetched"

build=build/windows
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { wineserver -k 2>/dev/null || true; }
trap cleanup EXIT

set -e
cmake --preset windows
cmake --build --preset windows
# The prefix (about 10 s the first time) and a resident server before the programs start.
scripts/win/wine-prefix.sh
wineserver -p </dev/null >/dev/null 2>&1
set +e
# Top-level windows (the end-of-session watcher's) need a display under wine.
if command -v xvfb-run >/dev/null; then
  xvfb-run -a ctest --preset windows
else
  ctest --preset windows
fi
rc=$?
echo "=== Windows stage: ctest exit $rc, $(( $(date +%s) - start )) s"
exit $rc
