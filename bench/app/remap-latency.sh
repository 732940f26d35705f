#!/usr/bin/env bash
# A bound key's remap, end to end, through the service (keylumed) and through the window (keylume),
# side by side: each runs on the built-in keyboard with the 50 bindings of fifty-bindings.sh and
# a script that taps the remapped key A (it types B) TAPS times, 20 ms apart. From each trace, the
# time from the filter handing the event to the program ("filter event") to the virtual keyboard's
# packet ("vkbd") is taken for every press and release. The trace counts whole milliseconds, so the
# figures are the share of events that took under 1 ms, and the largest.
#   bench/app/remap-latency.sh [build-dir] [taps]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/default}
taps=${2:-500}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run" "$work/data"
cp "$build/src/app/config.xml" "$work/data/"
bench/app/fifty-bindings.sh >"$work/data/record.xml"
{
    echo "wait 3000"
    for _ in $(seq "$taps"); do
        echo "key tap A"
        echo "wait 20"
    done
    echo "wait 300"
} >"$work/taps.scn"
export XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen

measure() {  # program
    rm -f "$work/trace"
    "$build/src/app/$1" --simulate --data-dir "$work/data" --trace "$work/trace" \
        --script "$work/taps.scn" >/dev/null 2>&1 || true
    awk -v name="$1" '
        $2 == "filter" && $3 == "event" && $5 == "00" && $6 == "07" { at = $1; next }
        $2 == "vkbd" && $4 == "01" && at != "" { d = $1 - at; n++; count[d]++
                                                 if (d > max) max = d; at = "" }
        END { printf "%-9s %d events: %.1f%% under 1 ms;", name, n, count[0] * 100 / n
              for (d = 1; d <= max; d++) if (count[d]) printf " %d took %d ms;", count[d], d
              printf " largest %d ms\n", max }' "$work/trace"
}

measure keylumed
measure keylume
