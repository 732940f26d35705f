#!/usr/bin/env bash
# What an endless macro whose events all have delay 0 costs: the window on the built-in keyboard,
# offscreen, plays it for 2 s; prints the virtual keyboard's packets a second (from the trace), how
# large the trace grew and the processor time the program used in all (start-up included).
#   bench/app/zero-delay-macro.sh [build folder]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/default}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/run"
chmod 700 "$work/run"
cp data/config.xml "$work/data/"
cp tests/e2e/data/endless/* "$work/data/"
sed -i 's/delay="[0-9]*"/delay="0"/' "$work/data/record.xml"
printf 'key tap A\nwait 2000\nkey tap A\nwait 300\n' >"$work/steps.scn"
XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work" QT_QPA_PLATFORM=offscreen \
  /usr/bin/time -f "%U %S" -o "$work/time" \
  "$build/src/app/keylume" --simulate --data-dir "$work/data" --script "$work/steps.scn" \
  --trace "$work/trace" >/dev/null 2>&1 || true
awk '$2 == "vkbd" { n++; if (!first) first = $1; last = $1 }
     END { printf "%d packets in %.0f ms: %.0f a second\n", n, last - first, n * 1000 / (last - first) }' \
  "$work/trace"
echo "trace: $(stat -c %s "$work/trace") bytes"
read -r user sys < <(tail -n 1 "$work/time")
echo "processor time: ${user} s user, ${sys} s system"
