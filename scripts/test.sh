#!/usr/bin/env bash
# Builds Keylume and runs every test: installs what is missing, configures, builds, runs ctest;
# with the default preset also the Windows stages (scripts/win/windows-stage.sh, then
# scripts/win/windows-gui-stage.sh).
# Usage: scripts/test.sh            (the default preset)
#        scripts/test.sh asan|tsan  (the sanitizer presets)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/install-deps.sh --test
# Tests on, whatever scripts/run.sh left in the build folder (the sanitizer presets keep their
# benchmarks off).
if [ "$preset" = default ]; then
  cmake --preset "$preset" -DKEYLUME_BUILD_TESTS=ON -DKEYLUME_BUILD_BENCH=ON
else
  cmake --preset "$preset" -DKEYLUME_BUILD_TESTS=ON
fi
cmake --build --preset "$preset"
ctest --preset "$preset"
# The same core and the Windows backends as Windows programs under wine (after the Linux tests).
# Then keylume.exe with its windows under wine (the first run builds the Windows Qt, ~20 min).
if [ "$preset" = default ]; then
  scripts/win/windows-stage.sh
  scripts/win/windows-gui-stage.sh
fi
