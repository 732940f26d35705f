#!/usr/bin/env bash
# Profiles that follow the application in front on a virtual X server under openbox: two small
# programs of different classes switched with xdotool bring their profiles to the front, a third
# that no rule names brings back the profile the user chose.
# Usage: x11_profile_test.sh <profile_follow>
set -uo pipefail
follow=$1
source "$(dirname "$0")/focus_lines.sh"

for tool in Xvfb openbox xdotool xprop xmessage xlogo; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh --test installs it)"
done

begin_work x11-profiles
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=("$!")
exec 3>&-
until_true test -s "$work/display" || skip "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=("$!")
until_true sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
    skip "openbox did not start: $(cat "$work/openbox.log")"

mkdir "$work/data"
# "Messages" by the instance name, "Logos" by the class.
start_watch follow "$follow" "$work/data" Messages=one Logos=xlogo
pids+=("$watch_pid")
out=$work/follow.out
until_true grep -q "^following the application in front (X11)$" "$out" ||
    fail "the session did not follow with the X11 watcher: $(cat "$work/follow.err")"

activate() { timeout 10 xdotool windowactivate --sync "$1" || fail "xdotool could not activate $1"; }
open_window() {
    local name=$1 program=$2
    shift 2
    "$program" -name "$name" "$@" &
    pids+=("$!")
    window=$(timeout 10 xdotool search --sync --classname "^$name\$" | head -1)
    activate "$window"
}
switched() { grep -c "^switched to $1 (application)$" "$out"; }

open_window one xmessage "one"
one=$window
expect_last "$out" "switched to Messages (application)" "xmessage came up"
open_window two xlogo
two=$window
expect_last "$out" "switched to Logos (application)" "xlogo came up"
open_window three xmessage "three"
expect_last "$out" "switched to Profile 1 (application)" "a window no rule names"
activate "$one"
expect_last "$out" "switched to Messages (application)" "xmessage activated"
activate "$two"
expect_last "$out" "switched to Logos (application)" "xlogo activated"
[ "$(switched Messages)" -eq 2 ] && [ "$(switched Logos)" -eq 2 ] ||
    fail "the switches differ from the windows activated: $(grep switched "$out")"
# The data folder holds the active profile's files; the index names it.
grep -q 'name="Logos"' "$work/data/profiles/index.xml" || fail "the index lacks the profile"
expect_idle "$watch_pid"
kill -TERM "$watch_pid"
wait "$watch_pid" || fail "profile_follow ended with $? after SIGTERM"
expect_no_sanitizer_reports
cat "$out"
[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
