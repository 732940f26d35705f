#!/usr/bin/env bash
# The KDE watcher on a headless KWin (Wayland): our KWin script loaded at the start, two GTK
# windows of different app ids switched by a script of the test's, a second watcher refused while
# the first holds the bus name, the watcher killed with -9 and started again (exactly one script
# loaded, every change reported once), SIGTERM (the script unloaded) and KWin going away.
# With the program and keylumectl, the same for the keyboard's real owner: the window switches
# between two profiles whose rules name the two windows, and the time from KWin's change to the
# new key table is measured.
# Usage: kde_focus_test.sh <focus-watch> [<keylume> <keylumectl>]
set -uo pipefail
watcher=$1
owner_program=${2:-}
ctl=${3:-}
here=$(dirname "$0")
source "$here/focus_lines.sh"
source "$here/desktop_session.sh"

for tool in kwin_wayland qdbus dbus-daemon dbus-monitor python3; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh --test installs it)"
done
session_python -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null ||
    skip "GTK 3 for Python is missing (python3-gi, gir1.2-gtk-3.0)"
[ -f "$(dirname "$watcher")/kwin/keylume-focus.js" ] || fail "the KWin script is not beside focus-watch"
pick_desktop_user

begin_work kde
# focus-watch comes with its KWin script beside it. kwin_wayland carries a file capability that
# this kind of sandbox refuses to honour; a copy without it runs (it is named as the original:
# KWin's platform plugin looks for that name).
make_runtime_folder "$watcher" "$(dirname "$watcher")/kwin" "$here/focus_window.py"
cp /usr/bin/kwin_wayland "$run/kwin_wayland"
chown "$owner" "$run/kwin_wayland"
start_bus bus

"${in_session[@]}" "$run/kwin_wayland" --virtual --width 1280 --height 800 --socket kw \
    >"$work/kwin.log" 2>&1 &
compositor=$!
pids+=("$compositor")
on_display=("${in_session[@]}" WAYLAND_DISPLAY=kw XDG_CURRENT_DESKTOP=KDE)
kwin() { "${in_session[@]}" qdbus org.kde.KWin "$@"; }
until_true eval 'kwin /Scripting >/dev/null 2>&1' ||
    skip "KWin did not start: $(tail -n 3 "$work/kwin.log")"

scripting=org.kde.kwin.Scripting
loaded() { [ "$(kwin /Scripting $scripting.isScriptLoaded keylume-focus 2>/dev/null)" = true ]; }

# Moves the focus to the window whose app id is $1, with a one-off script of the test's own.
# The script writes KWin's wall-clock time of the change to KWin's log ("focus-at <ms> <n>"),
# which focus_at reads.
focus_count=0
focus() {
    local id=$1 file name
    focus_count=$((focus_count + 1))
    name=keylume-test-focus-$focus_count
    file=$run/$name.js
    cat >"$file" <<SCRIPT
var list = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < list.length; i++) {
    if (list[i].resourceClass == "$id") {
        print("focus-at " + Date.now() + " $focus_count");
        if (workspace.windowList)
            workspace.activeWindow = list[i];
        else
            workspace.activeClient = list[i];
    }
}
SCRIPT
    chown "$owner" "$file"
    local script
    script=$(kwin /Scripting $scripting.loadScript "$file" "$name")
    kwin "/$script" org.kde.kwin.Script.run >/dev/null || fail "KWin did not run the focus script"
    kwin /Scripting $scripting.unloadScript "$name" >/dev/null
}
focus_at() {
    focus "$1"
    until_true grep -q "focus-at [0-9]* $focus_count\$" "$work/kwin.log" || return 1
    focus_time=$(grep "focus-at [0-9]* $focus_count\$" "$work/kwin.log" | awk '{ print $(NF - 1) }')
}

start_watch main "${on_display[@]}" "$run/focus-watch"
pids+=("$watch_pid")
main=$watch_pid
out=$work/main.out
nothing=$(line "" "" "" "")
expect_last "$out" "$nothing" "no window yet"
grep -q "watching with KDE" "$work/main.err" || fail "the watcher chosen was not the KDE one: $(cat "$work/main.err")"
loaded || fail "the KWin script is not loaded while the watcher runs"

program=$(window_program)
alpha=$(line alpha "" "" "$program")
beta=$(line beta "" "" "$program")
# KWin gives each new window the focus.
start_window alpha "${on_display[@]}"
expect_last "$out" "$alpha" "alpha came up"
start_window beta "${on_display[@]}"
expect_last "$out" "$beta" "beta came up"

focus alpha
expect_last "$out" "$alpha" "alpha focused"
focus beta
expect_last "$out" "$beta" "beta focused"
focus alpha
expect_last "$out" "$alpha" "alpha focused again"
expect_all "$out" "$nothing" "$alpha" "$beta" "$alpha" "$beta" "$alpha"

# One process holds the name: a second watcher says so and ends.
"${on_display[@]}" "$run/focus-watch" >"$work/second.out" 2>"$work/second.err"
code=$?
[ "$code" -eq 3 ] || fail "a second watcher ended with $code, not 3 (no watcher)"
grep -q "another program holds org.keylume.Keylume1" "$work/second.err" ||
    fail "the second watcher did not say that the name is held: $(cat "$work/second.err")"

# Killed, the watcher leaves its script behind; the next one replaces it instead of adding one.
# (Disowned first: the shell would report the killed job on its own at its end.)
disown "$main"
kill -KILL "$main"
until_true eval "! kill -0 $main 2>/dev/null" || fail "focus-watch outlived kill -9"
start_watch again "${on_display[@]}" "$run/focus-watch"
pids+=("$watch_pid")
again=$watch_pid
expect_last "$work/again.out" "$alpha" "a watcher started after one was killed"
"${in_session[@]}" dbus-monitor --session \
    "type='method_call',interface='org.keylume.Keylume1.Focus',member='WindowActivated'" \
    >"$work/monitor.log" 2>&1 &
monitor=$!
pids+=("$monitor")
until_true grep -q "NameAcquired" "$work/monitor.log"
focus beta
expect_last "$work/again.out" "$beta" "beta focused after the restart"
sleep 0.3
# KWin names no window for a moment before it names the new one: beta is the call to count.
calls=$(grep -c '^ *string "beta"' "$work/monitor.log")
[ "$calls" -eq 1 ] || fail "one change reached us $calls times: more than one KWin script runs"
echo "one focus change after the restart: beta reported $calls time"
kill "$monitor"

expect_idle "$again"
expect_prompt_stop "$again"
loaded && fail "the KWin script is still loaded after the watcher stopped"

measure_latency 10

# The keyboard's owner, the window on the built-in keyboard, switches profiles as the focus
# moves, also after it was killed and started again; its KWin script is loaded once.
if [ -n "$owner_program" ]; then
    prepare_owner "$owner_program" "$ctl"
    start_owner owner
    expect_following KDE
    focus alpha
    expect_switch Alpha "alpha focused (owner)"
    focus beta
    expect_switch Beta "beta focused (owner)"
    measure_owner_latency 10
    disown "$owner_pid"
    kill -KILL "$owner_pid"
    until_true eval "! kill -0 $owner_pid 2>/dev/null" || fail "the owner outlived kill -9"
    start_owner again-owner
    expect_following KDE
    "${in_session[@]}" dbus-monitor --session \
        "type='method_call',interface='org.keylume.Keylume1.Focus',member='WindowActivated'" \
        >"$work/owner-monitor.log" 2>&1 &
    monitor=$!
    pids+=("$monitor")
    until_true grep -q "NameAcquired" "$work/owner-monitor.log"
    focus alpha
    expect_switch Alpha "alpha focused after the owner was killed and started again"
    sleep 0.3
    calls=$(grep -c '^ *string "alpha"' "$work/owner-monitor.log")
    [ "$calls" -eq 1 ] || fail "one change reached the owner $calls times: more than one KWin script runs"
    kill "$monitor"
    focus beta
    expect_switch Beta "beta focused after the owner was started again"
    kill "$owner_pid"
    until_true eval "! kill -0 $owner_pid 2>/dev/null" || fail "the owner did not end on SIGTERM"
    loaded && fail "the KWin script is still loaded after the owner ended"
    grep ' profile ' "$trace"
fi

start_watch last "${on_display[@]}" "$run/focus-watch"
pids+=("$watch_pid")
last=$watch_pid
expect_last "$work/last.out" "$beta" "a watcher started after one stopped"
kill "$compositor"
expect_ended "$last" "$work/last.err"
expect_no_sanitizer_reports

[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
