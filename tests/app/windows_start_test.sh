#!/usr/bin/env bash
# keylume.exe under wine on the Windows platform plugin (Xvfb), as a user starts it: options that
# only print reach the console, -hid starts in the tray, a second start finds the instance mutex
# taken and brings the first window forward through the instance pipe, and Ctrl+C ends the first
# one cleanly.
#   windows_start_test.sh <folder of keylume.exe>
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
folder=$1
exe=$folder/keylume.exe
run="$here/../../scripts/win/wine-exec.sh"
work=$(mktemp -d /tmp/keylume-winstart-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/data"
cp "$folder/config.xml" "$work/data/"
export WINEQT_QPA_PLATFORM=windows

failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Options that only print: their words on the console, their exit codes.
out=$("$run" "$exe" --help 2>&1); rc=$?
[ "$rc" = 0 ] || fail "--help exited with $rc"
grep -q -- "--simulate" <<<"$out" || fail "--help printed no usage: $out"
out=$("$run" "$exe" --no-such-option 2>&1); rc=$?
[ "$rc" = 2 ] || fail "an unknown option exited with $rc, not 2"
grep -q "keylume: " <<<"$out" || fail "an unknown option was not reported: $out"

wait_for() {  # FILE TEXT: up to 60 s
    for _ in $(seq 600); do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

"$run" "$exe" --simulate -hid --data-dir "$work/data" --trace "$work/first" \
    >"$work/first.out" 2>&1 &
first=$!
wait_for "$work/first" "app window hidden" ||
    fail "-hid did not start hidden in the tray: $(grep ' app ' "$work/first" 2>/dev/null)"
"$run" "$exe" --simulate --data-dir "$work/data" --trace "$work/second" >"$work/second.out" 2>&1
rc=$?
[ "$rc" = 0 ] || fail "the second start exited with $rc, not 0"
grep -q "app second instance: first one shown" "$work/second" ||
    fail "the second start did not reach the first one"
wait_for "$work/first" "app asked to show" || fail "the first one was not asked to show"
wait_for "$work/first" "app window shown" || fail "the first one did not show its window"
kill -INT "$first"
wait "$first"
rc=$?
[ "$rc" = 1 ] || fail "Ctrl+C ended the first one with $rc, not 1 (its window closed)"
grep -q "app exit 1" "$work/first" || fail "the first one did not close its window on Ctrl+C"
if [ "$failed" != 0 ]; then
    echo "--- first:"; cat "$work/first" "$work/first.out"
    echo "--- second:"; cat "$work/second" "$work/second.out"
fi
[ "$failed" = 0 ] && echo "PASS: windows start"
exit "$failed"
