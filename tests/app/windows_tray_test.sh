#!/usr/bin/env bash
# keylume.exe's tray icon under wine on the windows platform, on an X screen with a tray host
# (trayer), where wine docks the icons of its programs: -hid starts with the window hidden and the
# icon in the tray; a left click on the icon shows the window and another hides it; the icon's
# menu shows it with "Show Keylume"; the minimise button hides it into the tray again; the menu's
# "Exit" ends the program the normal way (exit code 1).
#   windows_tray_test.sh <folder of keylume.exe>   (under xvfb-run)
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
folder=$1
for tool in trayer xdotool xwininfo; do
    command -v "$tool" >/dev/null ||
        { echo "FAIL: $tool is missing (scripts/install-deps.sh --test installs it)"; exit 1; }
done
work=$(mktemp -d /tmp/keylume-wintray-XXXXXX)
pid="" tray=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$tray" ] && kill "$tray" 2>/dev/null
    wait 2>/dev/null
    wineserver -k 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/data"
cp "$folder/config.xml" "$work/data/"
export WINEQT_QPA_PLATFORM=windows

# Wine's desktop process, which docks the tray icons, stays with the X screen it started on; a
# session begun on the screen of an earlier test would put the icon on a screen that is gone. So
# the test begins a session of its own (it runs alone) and ends it for the next one.
source "$here/../../scripts/win/wine-env.sh"
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null

failed=0
fail() { echo "FAIL: $*"; failed=1; }
source "$here/x_session.sh"
export KEYLUME_WAIT_TENTHS=300
# The program's mapped windows (wine names their class after the program), one id a line.
windows_shown() { xdotool search --onlyvisible --class '^keylume\.exe$' 2>/dev/null | sort; }
new_window_shown() { [ -n "$(comm -13 <(echo "$1") <(windows_shown))" ]; }
main_window() { xdotool search --onlyvisible --name '^Keylume$' 2>/dev/null | head -1; }
main_shown() { [ -n "$(main_window)" ]; }
main_hidden() { [ -z "$(main_window)" ]; }
# The icon: wine's tray window (of its explorer.exe) docked in the panel.
tray_icon() { xwininfo -root -tree | awk '/"panel"/ { inPanel = 1 } inPanel && /explorer\.exe/ { print $1; exit }'; }
icon_docked() { [ -n "$(tray_icon)" ]; }

start_tray_host

"$here/../../scripts/win/wine-exec.sh" "$folder/keylume.exe" --simulate -hid \
    --data-dir "$work/data" --trace "$work/trace" >"$work/out" 2>&1 &
pid=$!
until_true traced "window hidden" || { fail "-hid did not start hidden"; cat "$work/out"; exit 1; }
until_true icon_docked || { fail "no tray icon in the panel"; xwininfo -root -tree; exit 1; }
main_hidden || fail "-hid: the window is on the screen"
read -r ix iy iw ih <<<"$(geometry "$(tray_icon)")"
echo "tray icon at $ix,$iy size ${iw}x$ih"
click_icon() { xdotool mousemove --sync $((ix + iw / 2)) $((iy + ih / 2)) click "$1"; }
# Opens the icon's menu and clicks the entry at this share (in %) of its height.
menu_entry() {
    local before menu x y width height
    before=$(windows_shown)
    click_icon 3
    until_true new_window_shown "$before" || { fail "right click on the icon opened no menu"; return; }
    menu=$(comm -13 <(echo "$before") <(windows_shown) | head -1)
    read -r x y width height <<<"$(geometry "$menu")"
    echo "menu at $x,$y size ${width}x$height"
    sleep 0.3
    xdotool mousemove --sync $((x + width / 2)) $((y + height * $1 / 100)) click 1
}

click_icon 1
until_true main_shown || fail "a left click on the icon did not show the window"
click_icon 1
until_true main_hidden || fail "a second left click on the icon did not hide the window"

# The menu: "Show Keylume", a separator, the profiles (the one there is here), a separator, "Exit".
menu_entry 25
until_true main_shown || fail "the menu's \"Show Keylume\" did not show the window"

# The minimise button (the window's layout is 1000 units wide) puts it back into the tray.
read -r x y width _ <<<"$(geometry "$(main_window)")"
xdotool mousemove --sync $((x + 930 * width / 1000)) $((y + 26 * width / 1000)) click 1
until_true main_hidden || fail "the minimise button did not hide the window into the tray"

menu_entry 75
expect_exit_from_menu
if [ "$failed" != 0 ]; then
    echo "--- trace:"; grep " app " "$work/trace"
    echo "--- output:"; cat "$work/out"
fi
[ "$failed" = 0 ] && echo "PASS: windows tray"
exit "$failed"
