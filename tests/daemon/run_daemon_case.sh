#!/usr/bin/env bash
# End-to-end cases of keylumed on its built-in keyboard, alone and together with the window and
# keylumectl:
#   run_daemon_case.sh <keylumed> <keylume> <keylumectl> <data-folder> <config.xml> <case>
# <keylume> and <keylumectl> may be "-" (the Windows build without its window runs keylumed.exe
# under wine through a wrapper): the cases that need them are skipped then.
# Each case runs in a folder of its own (runtime folder, data folder, config folder), so cases may
# run side by side. What the service did is read from its trace: "vkbd 05 <report> <bytes>" is a
# packet of the virtual keyboard (a packet of four fields holds nothing), "filter ioctl 22a000
# len=1024" the key table's upload, "hid set-feature 07 ff ff" a lighting report.
set -uo pipefail
daemon=$1 window=$2 ctl=$3 datasets=$4 config=$5 case=$6

work=$(mktemp -d /tmp/keylumed-e2e-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/run" "$work/data" "$work/config"
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen
cp "$config" "$work/data/"
needs() {
    if [ "$1" = - ]; then
        echo "SKIP: $case needs $2"
        exit 77
    fi
}

failed=0
fail() { echo "FAIL: $*"; failed=1; }
now_ms() { date +%s%3N; }
data() { cp -r "$datasets/$1/." "$work/data/"; }

# start_daemon NAME [ARG...]: keylumed in the background with its trace in $work/NAME.trace; the
# wall clock of its start in $work/NAME.start.
start_daemon() {
    local name=$1
    shift
    now_ms >"$work/$name.start"
    "$daemon" --simulate --data-dir "$work/data" --trace "$work/$name.trace" "$@" \
        2>"$work/$name.err" &
    pids+=($!)
    last_pid=$!
}
# wait_exit PID WANT WHAT: the process ends within 30 s with exit code WANT.
wait_exit() {
    local pid=$1 want=$2 what=$3 code
    for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        fail "$what still runs"
        kill -9 "$pid"
    fi
    wait "$pid"
    code=$?
    [ "$code" = "$want" ] || fail "$what ended with $code, not $want"
}
# wait_trace FILE TEXT [COUNT]: until FILE holds COUNT lines containing TEXT (10 s at most).
wait_trace() {
    local n=${3:-1}
    for _ in $(seq 200); do
        local seen
        seen=$(grep -cF -- "$2" "$1" 2>/dev/null)
        [ "${seen:-0}" -ge "$n" ] && return 0
        sleep 0.05
    done
    fail "$(basename "$1") never showed \"$2\" ($n times)"
    return 1
}
script() {
    local name=$1
    shift
    printf '%s\n' "$@" >"$work/$name.scn"
}

# nothing_held TRACE: the virtual keyboard typed something, and the last packet of each report
# holds nothing.
nothing_held() {
    awk '$2 == "vkbd" && $4 == "01" && NF > 4 { typed = 1 }
         $2 == "vkbd" { last[$4] = NF }
         END { if (!typed) { print "FAIL: the virtual keyboard typed nothing"; bad = 1 }
               for (r in last) if (last[r] != 4) { printf "FAIL: report %s still holds a key at the end\n", r; bad = 1 }
               exit bad }' "$1" || failed=1
}
# held_before TRACE MARKER: every report's last packet before the first MARKER line holds nothing.
held_before() {
    awk -v marker="$2" 'index($0, marker) { done = 1 }
         !done && $2 == "vkbd" { last[$4] = NF }
         END { for (r in last) if (last[r] != 4) { printf "FAIL: report %s holds a key at \"%s\"\n", r, marker; bad = 1 }
               exit bad }' "$1" || failed=1
}
# after_within TRACE MARKER N TEXT MS: a line containing TEXT comes at most MS ms after the N-th
# line containing MARKER.
after_within() {
    awk -v marker="$2" -v n="$3" -v text="$4" -v ms="$5" '
         index($0, marker) && ++seen == n { at = $1 }
         at != "" && index($0, text) && $1 - at <= ms { found = 1 }
         END { exit !found }' "$1" ||
        fail "$(basename "$1"): no \"$4\" within $5 ms of \"$2\" (#$3)"
}
# typed_after TRACE MARKER N: the bound key typed B (usage 05) after the N-th MARKER line.
typed_after() {
    awk -v marker="$2" -v n="$3" 'index($0, marker) && ++seen == n { on = 1 }
         on && $2 == "vkbd" && $4 == "01" && $0 ~ / 05( |$)/ && NF > 4 { found = 1 }
         END { exit !found }' "$1" || fail "$(basename "$1"): nothing typed after \"$2\" (#$3)"
}
# A window on the same data folder, with a script of its own; its exit time in $work/NAME.end.
run_window() {
    local name=$1
    shift
    script "$name" "$@"
    "$window" --simulate --data-dir "$work/data" --trace "$work/$name.trace" \
        --script "$work/$name.scn" 2>"$work/$name.err"
    echo $? >"$work/$name.code"
    now_ms >"$work/$name.end"
}
# taken_back SERVICE WINDOW: the service owned the keyboard again within a second of the window's
# end (wall clock: the service's trace counts from its start).
taken_back() {
    local start end at
    start=$(cat "$work/$1.start") end=$(cat "$work/$2.end")
    at=$(awk '/daemon the keyboard is ours/ && ++n == 2 { print $1 }' "$work/$1.trace")
    if [ -z "$at" ]; then
        fail "the service did not take the keyboard back"
        return
    fi
    # The window's end is taken after it has exited: the service may be a little earlier.
    [ $((start + at - end)) -le 1000 ] ||
        fail "the service took the keyboard back $((start + at - end)) ms after the window ended"
}

case $case in
alone)
    # A key bound to another key, pressed on the keyboard, typed by the virtual keyboard; the
    # stored lighting and the key table go out at once; no Qt in the program.
    ! ldd "$daemon" 2>/dev/null | grep -qi libqt || fail "keylumed links Qt"
    data bound
    script s "key tap A" "wait 300"
    start_daemon d --script "$work/s.scn"
    wait_exit "$last_pid" 0 keylumed
    after_within "$work/d.trace" "daemon keyboard opened" 1 "hid set-feature 07 ff ff" 1000
    after_within "$work/d.trace" "daemon keyboard opened" 1 "filter ioctl 22a000 len=1024" 1000
    typed_after "$work/d.trace" "daemon keyboard opened" 1
    nothing_held "$work/d.trace"
    grep -q "daemon exit 0" "$work/d.trace" || fail "no clean exit in the trace"
    ;;
handover_*)
    needs "$window" "the window"
    # The window starts while the service holds a key (or a macro), takes the keyboard, and ends;
    # the service takes it back. At no moment is a key left held, and the binding works after.
    # Each row: data set, the service's steps. The window starts 1 s in and ends 0.5 s after it
    # showed; the last steps come late enough for a slow start (wine, a busy machine).
    case $case in
    handover_release_in_window)  # held through the hand-over, let go while the window owns
        data bound
        script s "key down A" "wait 1300" "key up A" "wait 3500" "key tap A" "wait 300" ;;
    handover_release_after)  # held through the hand-over and the taking back
        data bound
        script s "key down A" "wait 4500" "key up A" "wait 300" "key tap A" "wait 300" ;;
    handover_press_in_window)  # pressed while the window owns, let go after the taking back
        data bound
        script s "wait 1300" "key down A" "wait 3200" "key up A" "wait 300" "key tap A" "wait 300" ;;
    handover_macro)  # a toggled macro holding B plays while the window comes
        data endless
        script s "key tap A" "wait 4500" "key tap A" "wait 500" "key tap A" "wait 300" ;;
    esac
    start_daemon d --script "$work/s.scn"
    wait_trace "$work/d.trace" "daemon keyboard opened"
    sleep 1
    run_window w "wait 500" "quit"
    [ "$(cat "$work/w.code")" = 1 ] || fail "the window ended with $(cat "$work/w.code")"
    grep -q "app asking the service to hand over the keyboard" "$work/w.trace" ||
        fail "the window did not ask the service"
    grep -q "app window shown" "$work/w.trace" || fail "the window did not start"
    wait_exit "$last_pid" 0 keylumed
    grep -q "daemon handing the keyboard over to the window" "$work/d.trace" ||
        fail "the service did not hand over"
    held_before "$work/d.trace" "daemon the keyboard is let go"
    # The key table withdrawn before the keyboard was let go.
    awk '/filter ioctl 22a000 len=256/ { cleared = 1 } /daemon the keyboard is let go/ { exit !cleared }' \
        "$work/d.trace" || fail "the key table was not withdrawn at the hand-over"
    taken_back d w
    after_within "$work/d.trace" "daemon the keyboard is ours" 2 "filter ioctl 22a000 len=1024" 1000
    after_within "$work/d.trace" "daemon the keyboard is ours" 2 "hid set-feature 07 ff ff" 1000
    typed_after "$work/d.trace" "daemon the keyboard is ours" 2
    nothing_held "$work/d.trace"
    ;;
ctl)
    needs "$ctl" keylumectl
    # keylumectl hands its commands to the service while it owns the keyboard: a listing, then a
    # removal that the service saves and applies (the key no longer types).
    data bound
    script s "wait 1500" "key tap A" "wait 300"
    start_daemon d --script "$work/s.scn"
    wait_trace "$work/d.trace" "daemon keyboard opened"
    (cd "$work" && "$ctl" --data-dir "$work/data" bindings list) >"$work/list" 2>&1 ||
        fail "bindings list: $(cat "$work/list")"
    grep -q "A" "$work/list" || fail "the listing lacks the binding of A: $(cat "$work/list")"
    (cd "$work" && "$ctl" --data-dir "$work/data" bindings remove A) >"$work/remove" 2>&1 ||
        fail "bindings remove: $(cat "$work/remove")"
    wait_exit "$last_pid" 0 keylumed
    grep -q "daemon keylumectl: .*bindings list" "$work/d.trace" || fail "the listing did not reach the service"
    grep -q "daemon keylumectl: .*bindings remove A" "$work/d.trace" || fail "the removal did not reach the service"
    ! grep -q 'code="70004"' "$work/data/record.xml" || fail "record.xml still binds A"
    ! awk '/daemon keylumectl: .*bindings remove A/ { on = 1 } on && $2 == "vkbd" && NF > 4 && $4 == "01"' \
        "$work/d.trace" | grep -q . || fail "A still typed after its binding was removed"
    grep -q "system key 70004 down" "$work/d.trace" || fail "A did not reach the system unbound"
    ;;
ctl_follows_owner)
    needs "$window" "the window"
    needs "$ctl" keylumectl
    # keylumectl talks to whichever has the keyboard: the service, the window while it runs, and
    # the service again once it has taken the keyboard back.
    data bound
    start_daemon d
    first=$last_pid
    wait_trace "$work/d.trace" "daemon keyboard opened"
    ctl_list() { (cd "$work" && "$ctl" --data-dir "$work/data" bindings list) >>"$work/lists" 2>&1 ||
        fail "bindings list ($1) failed: $(cat "$work/lists")"; }
    ctl_list "service"
    run_window w "wait 2500" "quit" &
    window_pid=$!
    wait_trace "$work/w.trace" "app window shown"
    ctl_list "window"
    wait "$window_pid"
    wait_trace "$work/d.trace" "daemon the keyboard is ours" 2
    ctl_list "service again"
    kill -TERM "$first"
    wait_exit "$first" 0 keylumed
    [ "$(grep -c "daemon keylumectl: .*bindings list" "$work/d.trace")" = 2 ] ||
        fail "the service did not carry out two listings"
    grep -q "app keylumectl: .*bindings list" "$work/w.trace" || fail "the window did not carry out one"
    ;;
replug_macro)
    # The keyboard leaves while a toggled macro holds B: nothing stays held; when it comes back,
    # the lighting and the key table go out again within a second and the binding works.
    data endless
    script s "key tap A" "wait 400" "unplug" "wait 400" "plug" "wait 1200" "key tap A" "wait 400" \
        "key tap A" "wait 300"
    start_daemon d --script "$work/s.scn"
    wait_exit "$last_pid" 0 keylumed
    held_before "$work/d.trace" "sim plug"
    grep -q "daemon keyboard left" "$work/d.trace" || fail "the service did not see the keyboard go"
    after_within "$work/d.trace" "sim plug" 1 "filter ioctl 22a000 len=1024" 1000
    after_within "$work/d.trace" "sim plug" 1 "hid set-feature 07 ff ff" 1000
    typed_after "$work/d.trace" "sim plug" 1
    nothing_held "$work/d.trace"
    ;;
kill9)
    # Killed with -9 while a macro plays: the next start (as the service manager's restart) has the
    # keyboard and the bindings at once, and the first one's locks are free.
    data endless
    script s "key tap A" "wait 20000"
    start_daemon d1 --script "$work/s.scn"
    wait_trace "$work/d1.trace" "vkbd 05 01 00 20"
    kill -9 "$last_pid"
    wait_exit "$last_pid" 137 "the killed keylumed"
    script s2 "key tap A" "wait 400" "key tap A" "wait 300"
    start_daemon d2 --script "$work/s2.scn"
    wait_exit "$last_pid" 0 "the restarted keylumed"
    typed_after "$work/d2.trace" "daemon keyboard opened" 1
    nothing_held "$work/d2.trace"
    ;;
second)
    # A second keylumed of the same user says so and ends with its own code; the first runs on.
    start_daemon d1
    first=$last_pid
    wait_trace "$work/d1.trace" "daemon keyboard opened"
    start_daemon d2
    wait_exit "$last_pid" 4 "the second keylumed"
    grep -q "keylumed runs already for this user" "$work/d2.err" || fail "no message: $(cat "$work/d2.err")"
    kill -0 "$first" || fail "the first keylumed ended"
    kill -TERM "$first"
    wait_exit "$first" 0 "the first keylumed after SIGTERM"
    grep -q "daemon exit 0" "$work/d1.trace" || fail "the first keylumed did not end cleanly"
    ;;
runtime_folder)
    # No private runtime folder (another user's folder in its place): no locks, so no run, with a
    # distinct code the unit does not restart on, and nothing read or traced. Plays the other
    # user with setpriv, so it needs root.
    if [ "$(id -u)" != 0 ]; then
        echo "SKIP: the squatted runtime folder needs root (chown, setpriv)"
        exit 77
    fi
    uid=61995
    rm -rf /tmp/keylume-$uid
    mkdir -m 700 /tmp/keylume-$uid && chown nobody: /tmp/keylume-$uid
    chmod 755 "$work"
    chmod 777 "$work/data"
    env -u XDG_RUNTIME_DIR setpriv --reuid=$uid --regid=$uid --clear-groups -- "$daemon" --simulate \
        --data-dir "$work/data" --trace "$work/d.trace" 2>"$work/d.err"
    code=$?
    rm -rf /tmp/keylume-$uid
    [ "$code" = 3 ] || fail "keylumed ended with $code, not 3"
    grep -q "cannot create a private runtime folder: /tmp/keylume-$uid belongs to another user" \
        "$work/d.err" || fail "no message: $(cat "$work/d.err")"
    [ ! -e "$work/d.trace" ] || fail "a trace was written"
    ;;
damaged)
    # A damaged settings file is kept beside itself, the user is told on standard error, and the
    # service runs on with the defaults.
    data bound
    printf '<effect sel="3"' >"$work/data/ledeffect.xml"
    script s "key tap A" "wait 300"
    start_daemon d --script "$work/s.scn"
    wait_exit "$last_pid" 0 keylumed
    grep -q "ledeffect.xml could not be read; it was kept as" "$work/d.err" ||
        fail "not told: $(cat "$work/d.err")"
    ls "$work/data"/ledeffect.xml.unreadable-* >/dev/null 2>&1 || fail "the damaged file was not kept"
    typed_after "$work/d.trace" "daemon keyboard opened" 1
    ;;
absent)
    # No keyboard at the start: the service says so once and waits; when it comes, it is opened and
    # given the lighting and the key table within a second.
    data bound
    script s "wait 500" "plug" "wait 1200" "key tap A" "wait 300"
    start_daemon d --sim-absent --script "$work/s.scn"
    wait_exit "$last_pid" 0 keylumed
    [ "$(grep -c "keyboard is not attached; waiting for it" "$work/d.err")" = 1 ] ||
        fail "not told once: $(cat "$work/d.err")"
    after_within "$work/d.trace" "sim plug" 1 "filter ioctl 22a000 len=1024" 1000
    after_within "$work/d.trace" "sim plug" 1 "hid set-feature 07 ff ff" 1000
    typed_after "$work/d.trace" "sim plug" 1
    ;;
usage)
    # Mistakes on the command line or in a script: a message, code 2, nothing started.
    rows=("--bogus|unknown option --bogus"
          "-hid|unexpected argument -hid"
          "--check|--check is the window's"
          "--data-dir|--data-dir needs a value")
    for row in "${rows[@]}"; do
        arg=${row%%|*} want=${row#*|}
        "$daemon" "$arg" >/dev/null 2>"$work/err"
        code=$?
        [ "$code" = 2 ] || fail "$arg: exit $code, not 2"
        grep -qF -- "$want" "$work/err" || fail "$arg: no \"$want\" in: $(cat "$work/err")"
    done
    script s "key tap A" "click btn_close"
    start_daemon d --script "$work/s.scn"
    wait_exit "$last_pid" 2 "keylumed with a window's step"
    grep -q "line 2: click needs the window" "$work/d.err" || fail "not told: $(cat "$work/d.err")"
    "$daemon" --help | grep -q -- "--data-dir" || fail "--help lacks --data-dir"
    "$daemon" --version | grep -q "^keylumed " || fail "--version"
    ;;
*)
    echo "no case $case"
    exit 2
    ;;
esac
if [ "$failed" != 0 ]; then
    for f in "$work"/*.err; do echo "--- $(basename "$f")"; cat "$f"; done
    for f in "$work"/*.trace; do echo "--- $(basename "$f")"; grep -v " vhidev " "$f"; done
fi
exit "$failed"
