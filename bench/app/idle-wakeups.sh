#!/usr/bin/env bash
# How often the idle program wakes up: the window on the built-in keyboard, offscreen, with 50 key
# bindings loaded, the keyboard open and no key pressed. After start-up has settled, the context
# switches (voluntary and involuntary) of every thread of the process are read from /proc before
# and after the measured time, and printed per second, in all and per thread name, with the
# processor time the process used meanwhile:
#   bench/app/idle-wakeups.sh [--wine] [--service] [build-dir] [seconds] [settle-seconds]
# With --service it measures keylumed (the service without a window) the same way. The resident
# memory at the end of the measured time is printed too.
# With --wine it measures keylume.exe of the Windows build (default build/windows-gui) under
# wine instead; the threads wine makes for itself in that process are counted too, under their
# own names.
set -euo pipefail
cd "$(dirname "$0")/../.."
wine=
if [ "${1:-}" = --wine ]; then
    wine=1
    shift
fi
name=keylume
if [ "${1:-}" = --service ]; then
    name=keylumed
    shift
fi
build=${1:-$([ -n "$wine" ] && echo build/windows-gui || echo build/default)}
seconds=${2:-60}
settle=${3:-$([ -n "$wine" ] && echo 20 || echo 5)}
work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The data folder: the shipped configuration and 50 bindings (fifty-bindings.sh).
mkdir -m 700 "$work/run" "$work/data"
cp "$build/src/app/config.xml" "$work/data/"
bench/app/fifty-bindings.sh >"$work/data/record.xml"

export XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen
if [ -n "$wine" ]; then
    KEYLUME_WINE_TIMEOUT=$((seconds + settle + 60)) scripts/win/wine-exec.sh \
        "$build/src/app/$name.exe" --simulate --data-dir "$work/data" >"$work/out" 2>&1 &
else
    "$build/src/app/$name" --simulate --data-dir "$work/data" >"$work/out" 2>&1 &
fi
pid=$!
sleep "$settle"
target=$pid
if [ -n "$wine" ]; then
    # The Windows process is the runner's child (the runner execs perl, which starts wine).
    target=$(pgrep -P "$pid" -f "$name\\.exe" || true)
fi
if [ -z "$target" ] || ! kill -0 "$target" 2>/dev/null; then
    echo "idle-wakeups: the program is not running:" >&2
    cat "$work/out" >&2
    exit 1
fi

# One line per thread: "tid name switches".
snapshot() {
    local task name v n
    for task in /proc/"$target"/task/*; do
        name=$(cat "$task/comm" 2>/dev/null) || continue
        v=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status" 2>/dev/null) || continue
        n=$(awk '/^nonvoluntary_ctxt_switches/ { print $2 }' "$task/status" 2>/dev/null) || continue
        [ -n "$v" ] && [ -n "$n" ] && printf '%s %s %s\n' "${task##*/}" "${name// /_}" $((v + n))
    done
}

# User and system time of the whole process, in clock ticks (the name in field 2 has no blanks).
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$target/stat"; }

cpu_before=$(cpu_ticks)
snapshot >"$work/before"
sleep "$seconds"
snapshot >"$work/after"
cpu_after=$(cpu_ticks)
rss=$(awk '/^VmRSS/ { print $2, $3 }' "/proc/$target/status")
kill -0 "$target" 2>/dev/null || { echo "idle-wakeups: the program ended early" >&2; exit 1; }
echo "$name: resident memory $rss"
awk -v ticks=$((cpu_after - cpu_before)) -v hz="$(getconf CLK_TCK)" -v seconds="$seconds" \
    'BEGIN { printf "processor time over %d s: %d ms, %.3f%% of a core\n", seconds,
             ticks * 1000 / hz, ticks * 100 / hz / seconds }'

# A thread that started during the measurement counts from zero; one that ended is not seen.
awk -v seconds="$seconds" '
    NR == FNR { before[$1] = $3; next }
    {
        delta = $3 - (($1 in before) ? before[$1] : 0)
        perName[$2] += delta; threads[$2]++; total += delta
    }
    END {
        printf "wake-ups over %d s: %d, %.2f a second\n", seconds, total, total / seconds
        for (name in perName)
            printf "  %-18s %2d thread(s) %8d  %10.2f a second\n", name, threads[name],
                perName[name], perName[name] / seconds | "sort -k4 -n -r"
    }' "$work/before" "$work/after"
