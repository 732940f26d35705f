#!/usr/bin/env bash
# The GNOME watcher on a headless GNOME Shell (Wayland) with our extension enabled: two GTK
# windows of different app ids switched by a test extension of ours, a second watcher refused
# while the first holds the bus name, the watcher killed with -9 and started again, SIGTERM, and
# the shell going away; keylumectl saying whether the extension is enabled, and enabling it.
# With the program, the same for the keyboard's real owner: the window switches between two
# profiles whose rules name the two windows, and the time from GNOME Shell's change to the new
# key table is measured.
# Usage: gnome_focus_test.sh <focus-watch> <our extension's folder> <keylumectl> [<keylume>]
set -uo pipefail
watcher=$1
extension=$2
ctl=$3
owner_program=${4:-}
here=$(dirname "$0")
source "$here/focus_lines.sh"
source "$here/desktop_session.sh"

for tool in gnome-shell gdbus gsettings dbus-daemon python3; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh --test installs it)"
done
session_python -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null ||
    skip "GTK 3 for Python is missing (python3-gi, gir1.2-gtk-3.0)"
[ -f "$extension/extension.js" ] || fail "our GNOME Shell extension is not at $extension"
pick_desktop_user

begin_work gnome
uuid=$(basename "$extension")
test_uuid=keylume-test-focus@keylume.org
make_runtime_folder "$watcher" "$ctl" "$here/focus_window.py"
extensions=$run/.local/share/gnome-shell/extensions
mkdir -p "$extensions"
cp -r "$extension" "$here/gnome/$test_uuid" "$extensions/"
chown -R "$owner" "$run"
start_bus bus
# GNOME Shell's login manager needs a system bus: a private one of the user's.
start_bus sysbus
in_session+=(DBUS_SYSTEM_BUS_ADDRESS="unix:path=$run/sysbus")
"${in_session[@]}" gsettings set org.gnome.shell enabled-extensions "['$uuid', '$test_uuid']" ||
    skip "gsettings could not enable the extensions"

"${in_session[@]}" gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x800 \
    --wayland-display gs >"$work/shell.log" 2>&1 &
compositor=$!
pids+=("$compositor")
on_display=("${in_session[@]}" WAYLAND_DISPLAY=gs XDG_CURRENT_DESKTOP=GNOME)
shell_call() {
    "${in_session[@]}" gdbus call --session --dest org.gnome.Shell "$@"
}
test_call() { shell_call --object-path /org/keylume/TestFocus --method "org.keylume.Test.Focus.$1" "${@:2}"; }
until_true eval 'test_call HideOverview >/dev/null 2>&1' ||
    skip "GNOME Shell did not start with the test extension: $(tail -n 3 "$work/shell.log")"
shell_call --object-path /org/gnome/Shell --method org.gnome.Shell.Extensions.GetExtensionInfo \
    "$uuid" | grep -q "'state': <1.0>" || fail "our extension is not enabled in GNOME Shell"

focus_at() {
    local answer
    answer=$(test_call Activate "$1") || return 1
    focus_time=$(echo "$answer" | tr -d '(),' | awk '{ print $1 }')
    [ "${focus_time#-}" = "$focus_time" ]
}
focus() { focus_at "$1" || fail "the test extension found no window $1"; }

start_watch main "${on_display[@]}" "$run/focus-watch"
pids+=("$watch_pid")
main=$watch_pid
out=$work/main.out
nothing=$(line "" "" "" "")
expect_last "$out" "$nothing" "no window yet"
grep -q "watching with GNOME" "$work/main.err" || fail "the watcher chosen was not the GNOME one: $(cat "$work/main.err")"

program=$(window_program)
alpha=$(line alpha "" "" "$program")
beta=$(line beta "" "" "$program")
# GNOME Shell gives a new window the focus unless it is still leaving the Overview: each window
# is brought to the front once it is there.
appeared() { focus_at "$1" 2>/dev/null; }
start_window alpha "${on_display[@]}"
until_true appeared alpha || fail "the window alpha did not appear"
expect_last "$out" "$alpha" "alpha came up"
start_window beta "${on_display[@]}"
until_true appeared beta || fail "the window beta did not appear"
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

# Killed, the watcher gives the name up with its connection; the extension tells the next one
# what is in front as soon as it takes the name.
# (Disowned first: the shell would report the killed job on its own at its end.)
disown "$main"
kill -KILL "$main"
until_true eval "! kill -0 $main 2>/dev/null" || fail "focus-watch outlived kill -9"
start_watch again "${on_display[@]}" "$run/focus-watch"
pids+=("$watch_pid")
again=$watch_pid
expect_last "$work/again.out" "$alpha" "a watcher started after one was killed"
focus beta
expect_last "$work/again.out" "$beta" "beta focused after the restart"
expect_all "$work/again.out" "$alpha" "$beta"

expect_idle "$again"
expect_prompt_stop "$again"

measure_latency 10

# The keyboard's owner, the window on the built-in keyboard, switches profiles as the focus moves,
# also after it was killed and started again (the extension tells the new one at once).
if [ -n "$owner_program" ]; then
    prepare_owner "$owner_program" "$ctl"
    start_owner owner
    expect_following GNOME
    focus alpha
    expect_switch Alpha "alpha focused (owner)"
    focus beta
    expect_switch Beta "beta focused (owner)"
    measure_owner_latency 10
    disown "$owner_pid"
    kill -KILL "$owner_pid"
    until_true eval "! kill -0 $owner_pid 2>/dev/null" || fail "the owner outlived kill -9"
    focus alpha
    start_owner again-owner
    expect_following GNOME
    expect_switch Alpha "the owner started again while alpha is in front"
    focus beta
    expect_switch Beta "beta focused after the owner was started again"
    kill "$owner_pid"
    until_true eval "! kill -0 $owner_pid 2>/dev/null" || fail "the owner did not end on SIGTERM"
    grep ' profile ' "$trace"

    # The application rules say that the extension is off, with the command, in English and
    # Chinese; their button enables it. KEYLUME_SCREENSHOT_DIR keeps the pictures.
    "${in_session[@]}" gsettings set org.gnome.shell enabled-extensions "['$test_uuid']"
    off="application in front: the GNOME Shell extension $uuid is not enabled; enable it with: gnome-extensions enable $uuid"
    until_true eval '[ "$("${on_display[@]}" "$run/keylumectl" desktop)" = "$off" ]' ||
        fail "the extension could not be disabled for the pictures"
    cp "$here/gnome_apps_screens.scn" "$run/app/"
    (cd "$run" && "${on_display[@]}" QT_QPA_PLATFORM=offscreen "$run/app/keylume" --simulate \
        --data-dir "$run/data" --trace "$run/screens.trace" --script "$run/app/gnome_apps_screens.scn" \
        >"$work/screens.out" 2>"$work/screens.err")
    for picture in apps-gnome-en apps-gnome-zh apps-gnome-enabled-zh apps-gnome-enabled-en; do
        [ -s "$run/$picture.png" ] || fail "no picture $picture: $(tail -n 3 "$work/screens.err")"
        [ -n "${KEYLUME_SCREENSHOT_DIR:-}" ] && cp "$run/$picture.png" "$KEYLUME_SCREENSHOT_DIR/"
    done
    [ "$("${on_display[@]}" "$run/keylumectl" desktop)" = "application in front: the GNOME Shell extension $uuid is enabled" ] ||
        fail "the window's button did not enable the extension"
fi

start_watch last "${on_display[@]}" "$run/focus-watch"
pids+=("$watch_pid")
last=$watch_pid
expect_last "$work/last.out" "$beta" "a watcher started after one stopped"

# keylumectl tells whether the extension is enabled and how to enable it, and enables it.
desktop() { "${on_display[@]}" "$run/keylumectl" desktop "$@"; }
said=$(desktop)
[ "$said" = "application in front: the GNOME Shell extension $uuid is enabled" ] ||
    fail "keylumectl desktop said \"$said\" while the extension runs"
"${in_session[@]}" gsettings set org.gnome.shell enabled-extensions "['$test_uuid']"
disabled="application in front: the GNOME Shell extension $uuid is not enabled; enable it with: gnome-extensions enable $uuid"
until_true eval '[ "$(desktop)" = "$disabled" ]' ||
    fail "keylumectl desktop said \"$(desktop)\" once the extension was disabled"
echo "$disabled"
focus alpha
sleep 0.3
last_line_is "$work/last.out" "$beta" || fail "the disabled extension still reported a change"
desktop enable >/dev/null || fail "keylumectl desktop enable failed"
[ "$(desktop)" = "application in front: the GNOME Shell extension $uuid is enabled" ] ||
    fail "keylumectl desktop enable did not enable the extension: $(desktop)"
# Enabled again, it reports what is in front at once.
expect_last "$work/last.out" "$alpha" "the extension enabled again"

kill "$compositor"
expect_ended "$last" "$work/last.err"
expect_no_sanitizer_reports

[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
