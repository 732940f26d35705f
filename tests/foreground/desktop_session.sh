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

# The keyboard's real owner: the window, offscreen on the built-in keyboard, with two profiles
# whose application rules name the windows alpha and beta. prepare_owner copies the program (its
# resources and KWin script beside it) and keylumectl into the runtime folder and makes the
# profiles in a data folder of the owner's.
prepare_owner() {
    local program=$1 ctl=$2
    mkdir -p "$run/app" "$run/data"
    cp "$program" "$ctl" "$here/stamp_lines.py" "$run/app/"
    cp -r "$(dirname "$program")/uires" "$(dirname "$program")/config.xml" "$run/app/"
    [ -d "$(dirname "$program")/kwin" ] && cp -r "$(dirname "$program")/kwin" "$run/app/"
    chown -R "$owner" "$run/app" "$run/data"
    local step
    for step in "profile new Alpha" "profile apps Alpha --add alpha" "profile new Beta" \
        "profile apps Beta --add beta"; do
        # shellcheck disable=SC2086
        "${in_session[@]}" "$run/app/$(basename "$ctl")" --simulate --data-dir "$run/data" $step \
            >>"$work/ctl.log" 2>&1 || fail "keylumectl $step: $(tail -n 1 "$work/ctl.log")"
    done
}

# Starts the window (`owner_pid`) with the trace $run/$1.trace (`trace`); $work/$1.stamped has
# each of its lines with the wall-clock time it was written (`stamped`).
start_owner() {
    trace=$run/$1.trace
    stamped=$work/$1.stamped
    "${on_display[@]}" QT_QPA_PLATFORM=offscreen "$run/app/keylume" --simulate \
        --data-dir "$run/data" --trace "$trace" >"$work/$1.out" 2>"$work/$1.err" &
    owner_pid=$!
    pids+=("$owner_pid")
    until_true test -e "$trace" || fail "the owner wrote no trace: $(tail -n 5 "$work/$1.err" "$work/$1.out")"
    # Ends with the owner.
    tail -n +1 -F --pid="$owner_pid" "$trace" 2>/dev/null |
        python3 -u "$run/app/stamp_lines.py" >"$stamped" &
}

# The owner's last "profile" line is `$1` (its trace's time stripped).
owner_says() { [ "$(grep ' profile switched to ' "$trace" | tail -n 1 | cut -d' ' -f2-)" = "profile $1" ]; }
expect_switch() {
    until_true owner_says "switched to $1 (application)" ||
        fail "$2: the owner's last switch is \"$(grep ' profile switched to ' "$trace" | tail -n 1)\", not to $1"
}
# The owner follows the application in front with the watcher of kind $1.
expect_following() {
    until_true grep -q " profile following the application in front ($1)\$" "$trace" ||
        fail "the owner did not follow with the $1 watcher: $(grep ' profile ' "$trace" | tail -n 2)"
}

# The time from the compositor's change of focus to the owner's switch, over switches between
# alpha and beta (`focus_at`, as for measure_latency): to the key table sent to the filter (the
# first "filter ioctl" line after "profile in front: ..." names the window's app id) and to the trace's
# "switched to" line, after the profile's files are written. Prints the figures; the median to
# the key table must be within 100 ms. The switches are half a second apart, as a user's are: a
# switch first waits for the lighting reports the one before queued, which the keyboard takes
# paced.
measure_owner_latency() {
    local switches=${1:-10} i id profile at before table done tables=() switched=()
    for i in $(seq "$switches"); do
        if [ $((i % 2)) -eq 1 ]; then id=alpha profile=Alpha; else id=beta profile=Beta; fi
        sleep 0.5
        before=$(wc -l <"$stamped")
        focus_at "$id" || { fail "the focus could not be moved to $id"; continue; }
        at=$focus_time
        expect_switch "$profile" "$id focused (timed)"
        until_true eval "tail -n +$((before + 1)) '$stamped' | grep -q ' profile switched to $profile '" ||
            continue
        read -r table done < <(tail -n +$((before + 1)) "$stamped" | awk -v id="$id" '
            / profile in front: / && index($0, "app id \"" id "\"") { front = 1 }
            front && !t && / filter ioctl / { t = $1 }
            front && / profile switched to / { print t, $1; exit }')
        [ -n "$table" ] || { fail "no key table was sent for the switch to $profile"; continue; }
        tables+=("$(awk -v a="$at" -v h="$table" 'BEGIN { printf "%.1f", h - a }')")
        switched+=("$(awk -v a="$at" -v h="$done" 'BEGIN { printf "%.1f", h - a }')")
    done
    [ ${#tables[@]} -gt 0 ] || return
    summary() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "min %s, median %s, max %s", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
    echo "compositor's change to the owner's new key table, ${#tables[@]} switches (ms): $(summary "${tables[@]}")"
    echo "compositor's change to the owner's switch written, ${#switched[@]} switches (ms): $(summary "${switched[@]}")"
    local median
    median=$(printf '%s\n' "${tables[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    awk -v m="$median" 'BEGIN { exit !(m <= 100) }' ||
        fail "the median time from the compositor's change to the new key table is $median ms, above 100 ms"
}
