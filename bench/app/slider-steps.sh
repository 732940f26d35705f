#!/usr/bin/env bash
# How long the window's UI thread is busy for one step of a lighting slider, as the scenario runner
# moves it: ten steps of "bar_const_brightness_1" in a row on the built-in keyboard, offscreen.
# Prints each step's time and their median, from the runner's "script slide busy" trace lines.
#   bench/app/slider-steps.sh [build folder]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/default}"
program="$build/src/app/keylume"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/run"
chmod 700 "$work/run"
cp data/config.xml "$work/data/"
cp tests/e2e/data/stored0/* "$work/data/" 2>/dev/null || true
{
  echo "select cbx_color_effect 7"
  for i in 1 2 3 4 5 0 1 2 3 4; do echo "slide bar_const_brightness_1 $i"; done
} > "$work/steps.scn"
XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen \
  "$program" --simulate --data-dir "$work/data" --script "$work/steps.scn" \
  --trace "$work/trace" >/dev/null 2>&1 || true
grep -o 'slide busy [0-9]* us' "$work/trace" | awk '{ print $3 }' > "$work/us"
if [ ! -s "$work/us" ]; then
  echo "no slider steps in the trace" >&2
  exit 1
fi
awk '{ printf "step %d: %.2f ms\n", NR, $1 / 1000 }' "$work/us"
sort -n "$work/us" | awk '{ v[NR] = $1 } END { printf "median: %.2f ms per step (%d steps)\n", v[int((NR + 1) / 2)] / 1000, NR }'
