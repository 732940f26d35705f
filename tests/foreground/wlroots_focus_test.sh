#!/usr/bin/env bash
# The wlroots watcher on a headless sway: two foot windows of different app ids switched with
# swaymsg, the active one closing, SIGTERM, and the compositor going away. sway refuses to run
# as root, so as root the compositor, the windows and the watcher run as "nobody" in a private
# runtime folder of theirs.
# Usage: wlroots_focus_test.sh <focus-watch>
set -uo pipefail
watcher=$1
source "$(dirname "$0")/focus_lines.sh"

for tool in sway swaymsg foot; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh --test installs it)"
done
as_user=()
owner=$(id -u):$(id -g)
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || skip "setpriv is missing: sway cannot be run as another user"
    id nobody >/dev/null 2>&1 || skip "there is no user \"nobody\" to run sway as"
    owner=$(id -u nobody):$(id -g nobody)
    as_user=(setpriv --reuid="${owner%:*}" --regid="${owner#*:}" --clear-groups)
fi

begin_work wlroots
# The runtime folder belongs to the user who runs the session; the watcher is copied there so
# that this user may run it wherever the build lies.
run=$work/run
mkdir -m 700 "$run"
cp "$watcher" "$run/focus-watch"
chmod 755 "$work"
chown -R "$owner" "$run"
# Arrays, not functions: a process started in the background is then the program itself (setpriv
# and env hand over with exec), so its id is the one to stop.
in_session=("${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$run" XDG_RUNTIME_DIR="$run"
            ASAN_OPTIONS="${ASAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}"
            TSAN_OPTIONS="${TSAN_OPTIONS:-}")

"${in_session[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c /dev/null >"$work/sway.log" 2>&1 &
compositor=$!
pids+=("$compositor")
ready() { ls "$run" | grep -q '^wayland-[0-9]*$' && ls "$run" | grep -q '^sway-ipc\..*\.sock$'; }
until_true ready || skip "sway did not start: $(tail -n 3 "$work/sway.log")"
display=$(ls "$run" | grep '^wayland-[0-9]*$' | head -1)
ipc=$(ls "$run"/sway-ipc.*.sock | head -1)
on_display=("${in_session[@]}" WAYLAND_DISPLAY="$display" SWAYSOCK="$ipc")
focus() { "${on_display[@]}" swaymsg "[app_id=$1] focus" >/dev/null || fail "swaymsg could not focus $1"; }

start_watch main "${on_display[@]}" "$run/focus-watch"
pids+=("$watch_pid")
main=$watch_pid
out=$work/main.out
nothing=$(line "" "" "" "")
expect_last "$out" "$nothing" "no window yet"
grep -q "watching with wlroots" "$work/main.err" || fail "the watcher chosen was not the wlroots one"

# sway gives each new window the focus. foot runs a command of its own: the user may have no
# shell to give it.
"${on_display[@]}" foot --app-id=alpha sleep 600 >"$work/alpha.log" 2>&1 &
alpha_pid=$!
pids+=("$alpha_pid")
alpha=$(line alpha "" "" "")
expect_last "$out" "$alpha" "alpha came up"
"${on_display[@]}" foot --app-id=beta sleep 600 >"$work/beta.log" 2>&1 &
pids+=("$!")
beta=$(line beta "" "" "")
expect_last "$out" "$beta" "beta came up"

focus alpha
expect_last "$out" "$alpha" "alpha focused"
focus beta
expect_last "$out" "$beta" "beta focused"
focus alpha
expect_last "$out" "$alpha" "alpha focused again"

# The active window goes: sway hands the focus to the other one.
kill "$alpha_pid"
expect_last "$out" "$beta" "alpha closed"

expect_all "$out" "$nothing" "$alpha" "$beta" "$alpha" "$beta" "$alpha" "$beta"

start_watch second "${on_display[@]}" "$run/focus-watch"
pids+=("$watch_pid")
expect_last "$work/second.out" "$beta" "a second watcher started"
expect_idle "$watch_pid"
expect_prompt_stop "$watch_pid"

kill "$compositor"
expect_ended "$main" "$work/main.err"
expect_no_sanitizer_reports

[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
