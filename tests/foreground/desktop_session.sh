# What the KDE and GNOME desktop tests share (sourced after focus_lines.sh): a user to run the
# desktop as, its runtime folder, a session bus of its own, and small windows of our own.
# Neither compositor runs as root, so as root everything runs as "nobody".

# Sets `as_user` (the command prefix that changes to that user, empty when not root) and `owner`.
pick_desktop_user() {
    as_user=()
    owner=$(id -u):$(id -g)
    if [ "$(id -u)" -eq 0 ]; then
        command -v setpriv >/dev/null || skip "setpriv is missing: the desktop cannot be run as another user"
        id nobody >/dev/null 2>&1 || skip "there is no user \"nobody\" to run the desktop as"
        owner=$(id -u nobody):$(id -g nobody)
        as_user=(setpriv --reuid="${owner%:*}" --regid="${owner#*:}" --clear-groups)
    fi
}

# Makes the runtime folder `run` (0700, the user's) with the given files copied in, and the
# command prefix `in_session` that runs a program as that user with only that folder and the
# session bus started by start_session_bus.
make_runtime_folder() {
    run=$work/run
    mkdir -m 700 "$run"
    local file
    for file in "$@"; do
        cp -r "$file" "$run/"
    done
    chmod 755 "$work"
    chown -R "$owner" "$run"
    in_session=("${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$run" XDG_RUNTIME_DIR="$run"
                DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus"
                ASAN_OPTIONS="${ASAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}"
                TSAN_OPTIONS="${TSAN_OPTIONS:-}")
}

# A bus daemon of the user's at $run/$1 (a session bus, or a private system bus for GNOME Shell's
# login manager); its process is added to `pids`.
start_bus() {
    local socket=$1 pid
    pid=$("${in_session[@]}" dbus-daemon --config-file=/usr/share/dbus-1/session.conf \
        --address="unix:path=$run/$socket" --fork --print-pid) || skip "dbus-daemon did not start"
    pids+=("$pid")
}

# A small GTK 3 window whose Wayland app id is $1 (GTK takes it from the program name).
start_window() {
    local id=$1
    shift
    "$@" python3 "$run/focus_window.py" "$id" >"$work/$id.log" 2>&1 &
    pids+=("$!")
    window_pid=$!
}

# The Python the session runs (its PATH is the system's only), and the program file's name the
# compositor sees for those windows.
session_python() { env -i PATH=/usr/bin:/bin python3 "$@"; }
window_program() { basename "$(readlink -f "$(env -i PATH=/usr/bin:/bin sh -c 'command -v python3')")"; }

# The time from the compositor's change of focus to focus-watch's report of it, over switches
# between the windows alpha and beta: `focus_at ID` moves the focus and sets `focus_time` to the
# compositor's wall-clock time of the change (ms). Prints the figures; the median must be within 100 ms.
measure_latency() {
    local switches=${1:-10} i id at heard figures=() sorted median
    start_watch timed "${on_display[@]}" "$run/focus-watch" --time
    pids+=("$watch_pid")
    local timed=$watch_pid
    until_true test -s "$work/timed.out" || fail "focus-watch --time reported nothing"
    for i in $(seq "$switches"); do
        id=$([ $((i % 2)) -eq 1 ] && echo alpha || echo beta)
        focus_at "$id" || { fail "the focus could not be moved to $id"; continue; }
        at=$focus_time
        if until_true eval "tail -n 1 '$work/timed.out' | grep -q ' app_id=$id '"; then
            heard=$(tail -n 1 "$work/timed.out" | cut -d' ' -f1)
            figures+=("$(awk -v a="$at" -v h="$heard" 'BEGIN { printf "%.1f", h - a }')")
        else
            fail "focus-watch did not report $id"
        fi
    done
    kill "$timed"
    wait "$timed" 2>/dev/null
    [ ${#figures[@]} -gt 0 ] || return
    sorted=$(printf '%s\n' "${figures[@]}" | sort -g)
    median=$(echo "$sorted" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    echo "compositor's change to the watcher's report, ${#figures[@]} switches (ms):" \
        "min $(echo "$sorted" | head -1), median $median, max $(echo "$sorted" | tail -1)"
    awk -v m="$median" 'BEGIN { exit !(m <= 100) }' ||
        fail "the median time from the compositor's change to the report is $median ms, above 100 ms"
}
