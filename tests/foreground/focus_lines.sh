# What the desktop tests of the foreground watchers share (sourced): a scratch folder, focus-watch's
# lines, waiting for one, and the checks of its idle and its end.

failed=0
fail() { echo "FAIL: $*"; failed=1; }
skip() {
    echo "SKIPPED (not passed): $*"
    exit 77
}

# Makes the scratch folder `work`; the processes the test adds to `pids` are ended at the end.
begin_work() {
    work=$(mktemp -d "/tmp/keylume-$1-focus-XXXXXX")
    pids=()
    trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT
}

# Polls a command for up to 10 s.
until_true() {
    for _ in $(seq 100); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# The line focus-watch prints for an application.
line() { echo "app_id=$1 class=$2 instance=$3 exe=$4"; }
last_line_is() { [ "$(tail -n 1 "$1" 2>/dev/null)" = "$2" ]; }

# Runs focus-watch (with the command in front of it, e.g. a change of user) writing to
# $work/$1.out and $work/$1.err; its process is in `watch_pid`.
start_watch() {
    local name=$1
    shift
    "$@" >"$work/$name.out" 2>"$work/$name.err" &
    watch_pid=$!
}

# Waits until the watcher's last line is `$2` (after the action that should cause it).
expect_last() {
    local out=$1 wanted=$2 what=$3
    until_true last_line_is "$out" "$wanted" ||
        fail "$what: the watcher's last line is \"$(tail -n 1 "$out")\", not \"$wanted\""
}

# The whole output, line for line: every change once, no repeats, nothing in between.
expect_all() {
    local out=$1
    shift
    local expected
    expected=$(printf '%s\n' "$@")
    if [ "$(cat "$out")" != "$expected" ]; then
        fail "the watcher's lines differ from the switches made"
        diff <(echo "$expected") "$out" | sed 's/^/    /'
    fi
}

# Wake-ups (voluntary and forced context switches of all its threads) and CPU time (clock ticks)
# of a process so far.
wakeups() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { n += $2 } END { print n + 0 }'; }
cpu_ticks() { awk '{ print $14 + $15 }' /proc/"$1"/stat 2>/dev/null; }

# A watcher with nothing to report sleeps: over KEYLUME_FOCUS_IDLE_SECONDS (default 2) it may
# neither use CPU time nor wake more than a few times a second (a sanitizer's own thread wakes
# some). The figures are printed.
expect_idle() {
    local pid=$1 seconds=${KEYLUME_FOCUS_IDLE_SECONDS:-2} woke0 cpu0 woke cpu
    woke0=$(wakeups "$pid") cpu0=$(cpu_ticks "$pid")
    sleep "$seconds"
    woke=$(( $(wakeups "$pid") - woke0 )) cpu=$(( $(cpu_ticks "$pid") - cpu0 ))
    echo "idle ${seconds} s: $woke wake-ups, $cpu clock ticks of CPU time"
    [ "$woke" -le $(( seconds * 20 + 5 )) ] || fail "the idle watcher woke $woke times in $seconds s"
    [ "$cpu" -le $(( seconds * 5 + 2 )) ] || fail "the idle watcher used $cpu clock ticks in $seconds s"
}

# SIGTERM ends a watcher at once with exit code 0.
expect_prompt_stop() {
    local pid=$1 started ms code
    started=$(date +%s%N)
    kill -TERM "$pid"
    wait "$pid"
    code=$?
    ms=$(( ($(date +%s%N) - started) / 1000000 ))
    [ "$code" -eq 0 ] || fail "focus-watch ended with $code after SIGTERM, not 0"
    [ "$ms" -lt 1000 ] || fail "focus-watch took $ms ms to stop"
    echo "stopped in $ms ms"
}

# A watcher whose display went away ends by itself (exit 1) and says why; it does not spin on.
expect_ended() {
    local pid=$1 err=$2 code
    if until_true eval "! kill -0 $pid 2>/dev/null"; then
        wait "$pid"
        code=$?
        [ "$code" -eq 1 ] || fail "focus-watch ended with $code when the display went away, not 1"
        grep -q "^focus-watch: ended: " "$err" || fail "focus-watch did not say why it ended"
        grep "^focus-watch: ended: " "$err"
    else
        fail "focus-watch still runs after its display went away"
        kill -KILL "$pid" 2>/dev/null
    fi
}

# A sanitizer build says what it found on standard error; an exit code alone can look like an
# expected end.
expect_no_sanitizer_reports() {
    local err
    for err in "$work"/*.err; do
        if grep -q "Sanitizer" "$err"; then
            fail "$(basename "$err" .err): a sanitizer reported an error"
            sed 's/^/    /' "$err"
        fi
    done
}
