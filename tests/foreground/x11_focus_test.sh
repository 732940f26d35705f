#!/usr/bin/env bash
# The X11 watcher on a virtual X server: before a window manager runs (empty names, not an
# error), then under openbox with two small programs of different classes switched with xdotool;
# a _NET_WM_PID set after the window came to the front, the active window closing, SIGTERM, and
# the X server going away.
# Usage: x11_focus_test.sh <focus-watch>
set -uo pipefail
watcher=$1
source "$(dirname "$0")/focus_lines.sh"

for tool in Xvfb openbox xdotool xprop xmessage xlogo; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh --test installs it)"
done

begin_work x11

# A display of its own: Xvfb picks a free number and writes it once it accepts connections.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
server=$!
pids+=("$server")
exec 3>&-
until_true test -s "$work/display" || skip "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY

start_watch main "$watcher"
pids+=("$watch_pid")
main=$watch_pid
out=$work/main.out
nothing=$(line "" "" "" "")
activate() { timeout 10 xdotool windowactivate --sync "$1" || fail "xdotool could not activate $1"; }
expect_last "$out" "$nothing" "without a window manager"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=("$!")
until_true sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    skip "openbox did not start: $(cat "$work/openbox.log")"

# Each new window is brought to the front explicitly: openbox focuses new windows itself only
# once its start-up has finished. open_window NAME PROGRAM ARGS... starts the program with that
# instance name and sets `window_pid` and `window`.
open_window() {
    local name=$1 program=$2
    shift 2
    "$program" -name "$name" "$@" &
    window_pid=$!
    pids+=("$window_pid")
    window=$(timeout 10 xdotool search --sync --classname "^$name\$" | head -1)
    activate "$window"
}
open_window one xmessage "one"
one_pid=$window_pid one_window=$window
one=$(line "" Xmessage one "")
expect_last "$out" "$one" "xmessage came up"

# xmessage sets no _NET_WM_PID: set for it, the watcher follows the change of the active window.
xprop -id "$one_window" -f _NET_WM_PID 32c -set _NET_WM_PID "$one_pid"
one_exe=$(line "" Xmessage one xmessage)
expect_last "$out" "$one_exe" "_NET_WM_PID set on the active window"

open_window two xlogo
two_pid=$window_pid two_window=$window
two=$(line "" XLogo two "")
expect_last "$out" "$two" "xlogo came up"

activate "$one_window"
expect_last "$out" "$one_exe" "xmessage activated"
activate "$two_window"
expect_last "$out" "$two" "xlogo activated"

expect_all "$out" "$nothing" "$one" "$one_exe" "$two" "$one_exe" "$two"

# The active window goes: openbox hands the focus to the other one, sometimes after a moment
# with no active window at all.
before=$(wc -l <"$out")
kill "$two_pid"
expect_last "$out" "$one_exe" "xlogo closed"
after=$(tail -n +"$((before + 1))" "$out")
[ "$after" = "$one_exe" ] || [ "$after" = "$(printf '%s\n%s' "$nothing" "$one_exe")" ] ||
    fail "after the active window closed the watcher said: $after"

start_watch second "$watcher"
pids+=("$watch_pid")
expect_last "$work/second.out" "$one_exe" "a second watcher started"
expect_idle "$watch_pid"
expect_prompt_stop "$watch_pid"

kill "$server"
expect_ended "$main" "$work/main.err"
expect_no_sanitizer_reports

[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
