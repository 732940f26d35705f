#!/usr/bin/env bash
# The program on a 1920x1080 X screen at QT_SCALE_FACTOR=2 (200%), first with a tray host
# (trayer) and then without one:
# - the main window and the simulator panel lie wholly on the screen, and the main window moves
#   when dragged by its title area (there is no window manager: the program moves it itself);
# - with a tray: -hid and the minimise button hide the window, the tray icon is there, a left
#   click on it shows and hides the window, its menu's "Show Keylume" shows it, a profile chosen
#   in it is switched to and named in a notice beside the icon, and "Exit" ends the program;
# - without a tray: -hid minimises instead of hiding; a tray that comes later gets the icon, and
#   the minimise button then hides the window into it.
# Pictures of both screens go to the screenshot folder.
# Usage: desktop_test.sh <keylume> <screenshot-folder>   (starts its own virtual X server; the
# second profile is made with keylumectl, $KEYLUME_CTL)
set -uo pipefail
program=$1 shots=$2

if [ -z "${KEYLUME_DESKTOP_DISPLAY:-}" ]; then
    for tool in xvfb-run trayer xdotool xwininfo import; do
        command -v "$tool" >/dev/null ||
            { echo "FAIL: $tool is missing (scripts/install-deps.sh --test installs it)"; exit 1; }
    done
    # -noreset: the server stays as it is when its last client goes (between the runs below).
    exec env KEYLUME_DESKTOP_DISPLAY=1 xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$0" "$@"
fi

failed=0
fail() { echo "FAIL: $*"; failed=1; }
work=$(mktemp -d /tmp/keylume-desktop-XXXXXX)
pid="" tray=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$tray" ] && kill "$tray" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/run" "$work/data" "$work/config"
mkdir -p "$shots"
cp "$(dirname "$program")/config.xml" "$work/data/"
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config QT_SCALE_FACTOR=2
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/desktop.lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
unset QT_QPA_PLATFORM

source "$(dirname "$0")/x_session.sh"

start() {
    : >"$work/trace"
    "$program" --simulate --data-dir "$work/data" --trace "$work/trace" "$@" 2>>"$work/stderr" &
    pid=$!
    KEYLUME_WAIT_TENTHS=300 until_true traced "window (shown|hidden|minimised \(no tray\))" ||
        { fail "the window did not come up ($*)"; cat "$work/stderr"; exit 1; }
    sleep 0.5
}
stop() {
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=""
}

# The mapped top-level windows of the program with this exact title.
visible() { xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null | head -1; }
main_shown() { [ -n "$(visible Keylume)" ]; }
main_hidden() { [ -z "$(visible Keylume)" ]; }
# Every window of the program that is shown lies on the 1920x1080 screen.
check_on_screen() {
    local w x y width height
    for title in Keylume "Keylume - built-in keyboard"; do
        w=$(visible "$title")
        [ -n "$w" ] || { fail "no window \"$title\" ($1)"; continue; }
        read -r x y width height <<<"$(geometry "$w")"
        echo "$1: \"$title\" at $x,$y size ${width}x$height"
        if [ "$x" -lt 0 ] || [ "$y" -lt 0 ] || [ $((x + width)) -gt 1920 ] ||
            [ $((y + height)) -gt 1080 ]; then
            fail "\"$title\" is not wholly on the screen ($1)"
        fi
    done
}
# The tray icon: the program's small window that the tray host shows.
tray_icon() {
    xdotool search --all --onlyvisible --pid "$pid" --name "" 2>/dev/null | while read -r w; do
        read -r _ _ width height <<<"$(geometry "$w")"
        [ "$width" -ge 8 ] && [ "$width" -le 64 ] && [ "$height" -ge 8 ] && [ "$height" -le 64 ] &&
            echo "$w"
    done | head -1
}
# The program's mapped windows, one id a line, sorted.
windows_shown() { xdotool search --all --onlyvisible --pid "$pid" --name "" 2>/dev/null | sort; }
# Whether a window has come that is not in the list given (from windows_shown).
new_window_shown() { [ -n "$(comm -13 <(echo "$1") <(windows_shown))" ]; }
# Clicks a point of the main window given in its layout's units (1000 wide).
click_in_main() {
    local w x y width height
    w=$(visible Keylume)
    read -r x y width height <<<"$(geometry "$w")"
    xdotool mousemove --sync $((x + $1 * width / 1000)) $((y + $2 * width / 1000)) click 1
}

# --- With a tray -----------------------------------------------------------------------------
start_tray_host
# A second profile, for the tray menu's list.
"${KEYLUME_CTL:?KEYLUME_CTL names keylumectl}" --data-dir "$work/data" profile new Work \
    >/dev/null 2>>"$work/stderr" || fail "keylumectl could not make a second profile"

start -hid
traced "window hidden" || fail "-hid with a tray: the window was not hidden in it"
main_hidden || fail "-hid with a tray: the window is on the screen"
icon=$(tray_icon)
if [ -z "$icon" ]; then
    fail "no tray icon"
    xwininfo -root -tree
else
    read -r ix iy iw ih <<<"$(geometry "$icon")"
    echo "tray icon at $ix,$iy size ${iw}x$ih"
    click_icon() { xdotool mousemove --sync $((ix + iw / 2)) $((iy + ih / 2)) click "$1"; }

    click_icon 1
    until_true main_shown || fail "left click on the tray icon did not show the window"
    check_on_screen "with a tray"
    import -window root "$shots/scale2-tray.png"

    # Dragged by its title area, the window follows the pointer.
    w=$(visible Keylume)
    read -r x0 y0 _ _ <<<"$(geometry "$w")"
    read -r _ _ width _ <<<"$(geometry "$w")"
    xdotool mousemove --sync $((x0 + 400 * width / 1000)) $((y0 + 26 * width / 1000)) mousedown 1
    for step in 1 2 3 4; do
        xdotool mousemove_relative --sync -- -10 -5
    done
    xdotool mouseup 1
    sleep 0.3
    read -r x1 y1 _ _ <<<"$(geometry "$w")"
    echo "dragged from $x0,$y0 to $x1,$y1"
    [ "$x1" -eq $((x0 - 40)) ] && [ "$y1" -eq $((y0 - 20)) ] ||
        fail "the window did not follow its title area (from $x0,$y0 to $x1,$y1)"

    click_icon 1
    until_true main_hidden || fail "left click on the tray icon did not hide the window"

    # The menu: its first entry shows the window.
    # Keys go to the menu only once it is on the screen (slow to come under the sanitizers).
    open_menu() {
        local before
        before=$(windows_shown)
        click_icon 3
        until_true new_window_shown "$before" ||
            fail "right click on the tray icon did not open its menu"
        sleep 0.2
    }
    open_menu
    xdotool key Down Return
    until_true main_shown || fail "the tray menu's \"Show Keylume\" did not show the window"

    # The minimise button puts the window back into the tray.
    click_in_main 930 26
    until_true main_hidden || fail "the minimise button did not hide the window in the tray"

    # The menu lists the profiles after "Show Keylume": the second one is switched to, and a
    # notice beside the icon names it.
    open_menu
    xdotool key Down Down Down Return
    until_true grep -q ' profile switched to Work (tray)$' "$work/trace" ||
        fail "the tray menu's profile did not switch"
    until_true grep -q ' profile notice "Profile: Work"$' "$work/trace" ||
        fail "no notice beside the tray icon named the profile"

    # The menu's last entry ends the program the normal way.
    open_menu
    xdotool key Up Return
    expect_exit_from_menu
fi
[ -n "$pid" ] && stop
grep -q "drawn smaller to fit the screen" "$work/trace" ||
    fail "at 200% on 1920x1080 the window was not drawn smaller"
kill "$tray" 2>/dev/null
wait "$tray" 2>/dev/null
tray=""

# --- Without a tray --------------------------------------------------------------------------
until_true sh -c '! xwininfo -root -tree | grep -q "\"panel\""'
start -hid
traced "window minimised \(no tray\)" || fail "-hid without a tray did not minimise"
stop
start
check_on_screen "without a tray"
import -window root "$shots/scale2-no-tray.png"

# A tray that appears later gets the icon, and from then on the window minimises into it.
start_tray_host
sleep 1
icon=$(tray_icon)
[ -n "$icon" ] || fail "no tray icon after the tray came"
click_in_main 930 26
until_true main_hidden || fail "with a later tray the minimise button did not hide the window"
if [ -n "$icon" ]; then
    read -r ix iy iw ih <<<"$(geometry "$icon")"
    xdotool mousemove --sync $((ix + iw / 2)) $((iy + ih / 2)) click 1
    until_true main_shown || fail "the later tray's icon did not show the window"
fi
stop

if [ "$failed" -eq 0 ]; then
    echo "desktop: all checks passed"
else
    echo "--- standard error of the runs:"
    tail -n 60 "$work/stderr"
fi
exit "$failed"
