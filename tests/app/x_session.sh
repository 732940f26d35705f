# What the desktop tests share (sourced): polling, the program's trace, window geometry with
# xdotool, a tray host, and the end through the tray menu's "Exit". The test sets `work` (the
# program writes $work/trace), `pid` (the running program) and `fail`.

# Polls a command for up to 10 s, or KEYLUME_WAIT_TENTHS tenths of a second.
until_true() {
    for _ in $(seq "${KEYLUME_WAIT_TENTHS:-100}"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
traced() { grep -qE " app $1\$" "$work/trace" 2>/dev/null; }
geometry() {
    local X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    echo "$X $Y $WIDTH $HEIGHT"
}

# Starts a tray host at the bottom right of the screen (its process in `tray`).
# A host that shows no panel within the wait is ended and started once more (seen once under
# wine: trayer's panel never came, and a second start is what a user would do).
start_tray_host() {
    local attempt
    for attempt in 1 2; do
        trayer --edge bottom --align right --widthtype request --height 32 --transparent false \
            >/dev/null 2>&1 &
        tray=$!
        until_true sh -c 'xwininfo -root -tree | grep -q "\"panel\""' && return 0
        kill "$tray" 2>/dev/null
        wait "$tray" 2>/dev/null
    done
    fail "trayer did not start"
}

# After "Exit" in the tray menu: the program ends the normal way, with exit code 1.
expect_exit_from_menu() {
    local code
    if until_true sh -c "! kill -0 $pid 2>/dev/null"; then
        wait "$pid"
        code=$?
        pid=""
        [ "$code" -eq 1 ] || fail "\"Exit\" in the tray menu ended the program with $code, not 1"
        traced "exit 1" || fail "\"Exit\" did not end the program the normal way"
    else
        fail "\"Exit\" in the tray menu did not end the program"
    fi
}
