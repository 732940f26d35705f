#!/usr/bin/env bash
# Profiles that follow the application in front on a headless sway: two foot windows of
# different app ids switched with swaymsg bring their profiles to the front, a third that no rule
# names brings back the profile the user chose, and the compositor going away ends the following.
# As root, sway, the windows and the session run as "nobody" in a runtime folder of theirs.
# Usage: wlroots_profile_test.sh <profile_follow>
set -uo pipefail
follow=$1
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

begin_work wlroots-profiles
run=$work/run
mkdir -m 700 "$run" "$run/data"
cp "$follow" "$run/profile_follow"
chmod 755 "$work"
chown -R "$owner" "$run"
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

start_watch follow "${on_display[@]}" "$run/profile_follow" "$run/data" Alpha=alpha Beta=BETA
pids+=("$watch_pid")
main=$watch_pid
out=$work/follow.out
until_true grep -q "^following the application in front (wlroots)$" "$out" ||
    fail "the session did not follow with the wlroots watcher: $(cat "$work/follow.err")"

window() {
    "${on_display[@]}" foot --app-id="$1" sleep 600 >"$work/$1.log" 2>&1 &
    pids+=("$!")
}
window alpha
expect_last "$out" "switched to Alpha (application)" "alpha came up"
window beta
expect_last "$out" "switched to Beta (application)" "beta came up"
window gamma
expect_last "$out" "switched to Profile 1 (application)" "a window no rule names"
focus alpha
expect_last "$out" "switched to Alpha (application)" "alpha focused"
focus beta
expect_last "$out" "switched to Beta (application)" "beta focused"
expect_idle "$main"

kill "$compositor"
until_true eval "! kill -0 $main 2>/dev/null" || fail "the session still follows a compositor that went away"
wait "$main"
code=$?
[ "$code" -eq 1 ] || fail "profile_follow ended with $code when the compositor went away, not 1"
grep -q "^stopped following the application in front: " "$out" ||
    fail "the session did not say why it stopped following"
expect_no_sanitizer_reports
cat "$out"
[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
