#!/usr/bin/env bash
# Runs one scenario against the program on its built-in keyboard and checks what it did:
#   run_scenario.sh <keylume> <cases-folder> <name>
# <name>.scn is the script (the program's --script): one step a line; blank lines and lines
# starting with "#" are skipped.
#   wait MS                  let MS milliseconds pass
#   click NAME               click a button (or a menu entry of the main window)
#   select NAME N            pick item N of a combobox or click row N of a list
#   slide NAME POS           move a slider as the user would
#   expect NAME N            the control shows N: a combobox's item, a slider's position, 1 or 0
#                            for a check box or radio (else the script stops as for a missing one)
#   check NAME / uncheck NAME  set a check box, click a radio button
#   page NAME N              show page N of a tab control
#   text NAME VALUE          type VALUE (the rest of the line) into an edit
#   command ID               send the main window a command (6 closes it)
#   answer ok|cancel         the answer to the next message box (OK when none is queued)
#   keyimg USAGE             click the key with this usage id on the keyboard picture
#   key down|up|tap USAGE    the built-in keyboard's key (hex code "0x70004" or a name, "F4")
#   unplug / plug            the built-in keyboard leaves or comes back
#   screenshot FILE          a picture of the window in front (with a list or menu open on it)
#   open NAME                open a combobox's list (it closes at the next step that acts)
#   tray TEXT                choose the entry reading TEXT in the tray icon's menu, built as a
#                            right click builds it (its entries go to the trace, channel script)
#   file [FILE]              the answer to the next file dialog (none: cancel); FILE is taken
#                            from the run's folder (WORK); a dialog nobody answered is cancelled
#   quit                     close the main window (also done after the last step)
# Names are looked up in the dialog that is open, else in the main window. A step that names a
# control waits until that control exists and is visible, for up to 2 s: a script does not need a
# "wait" for a window that is still opening (after "keyimg" the editor opens on a timer), and
# "answer" and "screenshot" likewise wait for such a window and then work on it. A control still
# missing after 2 s stops the script with a message on standard error and exit code 2.
#
# Lines starting with "#!" tell this runner what else to do:
#   #! arg: VALUE            one more program argument (kept exactly, blanks included)
#   #! data: FOLDER          copy data/FOLDER/* into the data folder first
#   #! exit: N               expected exit code (default 1, the code a closed main window gives)
#   #! channels: A B ...     trace channels compared (default: hid ui app sim)
#   #! expect-file: FILE TEXT  FILE in the data folder contains TEXT after the run (FILE may be a
#                              pattern: exactly one file must match it)
#   #! lacks-file: FILE TEXT   FILE in the data folder does not contain TEXT after the run
#   #! stderr: TEXT          standard error contains TEXT
#   #! unchanged: FILE ...   these files are byte for byte what they were before the run
#   #! signal-after: MS      send a stop signal to the program MS ms after its window showed
#   #! signals: SIG ...      the stop signals (default TERM); the case runs once for each
#   #! nothing-held          the virtual keyboard typed a key, and its last packet of each report
#                            holds nothing
#   #! second-instance-after: MS  start a second instance MS ms after the first one's window showed
#                              (or stayed hidden); it must exit 0
#                              and leave every data file as it was
#   #! drop: TEXT            trace lines containing TEXT are not compared (repeatable)
#   #! ctl: ARGS             run keylumectl (--data-dir and these blank-separated arguments) while
#                            the window runs, "ctl-after" ms after it showed (default 300); in order
#   #! probe: [nobody] KIND ARG...  send the window's channel a message with channel_probe
#                            (tests/ctl); "nobody" runs it as that user (root only, else the case
#                            is skipped)
#   #! ctl-summary: ARGS     as ctl:, but the transcript holds the output's size and how many
#                            bindings it lists ("key" fields) instead of the output itself
#   #! do: stop-window | continue-window | second-start
#                            in order with the ctl and probe lines: stop or continue the program
#                            (SIGSTOP, SIGCONT), or start a second instance and tell whether it
#                            reached the first one
#   #! ctl-after: MS
#                            Each ctl, probe and do line's command, output and exit code are
#                            written to a transcript compared with <name>.ctl (the run's folder
#                            reads WORK).
#   #! nofile: N             the program may have at most N open descriptors (soft limit)
#   #! prepare: COMMAND      run COMMAND (bash) in the data folder before the program starts
#   #! order: channel        compare each channel's lines in their own order, for channels written
#                            by different threads (the filter's reader, the playback, the UI)
#   #! full-disk             the data folder is a small disk of its own, filled before the program
#                            starts (root only, else the case is skipped)
#   #! fsize: KB             the program may write files of at most KB KiB (soft limit)
#   #! trace-at-most: BYTES  the program's trace ends no larger than BYTES
# <name>.trace holds the expected trace lines without their time stamps. A line may start with
# "+MIN..MAX " : it must come MIN to MAX ms after the previous expected line (of the same channel
# with "order: channel"). In the trace, the run's own folder reads WORK and the time stamp of a
# kept unreadable file "unreadable-STAMP".
set -uo pipefail
program=$1 cases=$2 name=$3

# A case with several stop signals runs once for each of them.
if [ -z "${KEYLUME_E2E_SIGNAL:-}" ]; then
    signals=$(sed -n 's/^#! signals: //p' "$cases/$name.scn")
    if [ -n "$signals" ]; then
        failed=0
        for signal in $signals; do
            echo "=== SIG$signal"
            KEYLUME_E2E_SIGNAL=$signal "$0" "$@" || failed=1
        done
        exit "$failed"
    fi
fi
stop_signal=${KEYLUME_E2E_SIGNAL:-TERM}
script=$cases/$name.scn
expected=$cases/$name.trace
work=$(mktemp -d /tmp/keylume-e2e-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run" "$work/data"
# The user's own configuration (autostart entries) is never touched by a case.
mkdir -m 700 "$work/config"
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen
cp "$(dirname "$program")/config.xml" "$work/data/"

args=() exit_want=1 channels="hid ui app sim" second_after="" signal_after="" unchanged=() checks=() lacks=()
stderr_want=() nothing_held=0 drops=() order="" ctl_lines=() ctl_after=300 nofile="" prepares=()
full_disk=0 fsize="" trace_at_most=""
while IFS= read -r line; do
    case $line in
        "#! arg: "*) args+=("${line#"#! arg: "}") ;;
        "#! data: "*) cp -r "$cases/../data/${line#"#! data: "}/." "$work/data/" ;;
        "#! exit: "*) exit_want=${line#"#! exit: "} ;;
        "#! channels: "*) channels=${line#"#! channels: "} ;;
        "#! expect-file: "*) checks+=("${line#"#! expect-file: "}") ;;
        "#! lacks-file: "*) lacks+=("${line#"#! lacks-file: "}") ;;
        "#! stderr: "*) stderr_want+=("${line#"#! stderr: "}") ;;
        "#! unchanged: "*) read -ra files <<<"${line#"#! unchanged: "}"; unchanged+=("${files[@]}") ;;
        "#! signal-after: "*) signal_after=${line#"#! signal-after: "} ;;
        "#! nothing-held") nothing_held=1 ;;
        "#! second-instance-after: "*) second_after=${line#"#! second-instance-after: "} ;;
        "#! drop: "*) drops+=("${line#"#! drop: "}") ;;
        "#! order: "*) order=${line#"#! order: "} ;;
        "#! ctl: "*) ctl_lines+=("ctl ${line#"#! ctl: "}") ;;
        "#! probe: "*) ctl_lines+=("probe ${line#"#! probe: "}") ;;
        "#! ctl-summary: "*) ctl_lines+=("summary ${line#"#! ctl-summary: "}") ;;
        "#! do: "*) ctl_lines+=("do ${line#"#! do: "}") ;;
        "#! nofile: "*) nofile=${line#"#! nofile: "} ;;
        "#! prepare: "*) prepares+=("${line#"#! prepare: "}") ;;
        "#! ctl-after: "*) ctl_after=${line#"#! ctl-after: "} ;;
        "#! full-disk") full_disk=1 ;;
        "#! fsize: "*) fsize=${line#"#! fsize: "} ;;
        "#! trace-at-most: "*) trace_at_most=${line#"#! trace-at-most: "} ;;
    esac
done <"$script"


failed=0
fail() { echo "FAIL: $*"; failed=1; }
for l in "${ctl_lines[@]}"; do
    if [[ $l == "probe nobody "* ]] && [ "$(id -u)" != 0 ]; then
        echo "SKIP: $name sends as another user, which needs root (setpriv)"
        exit 77
    fi
done

for command in "${prepares[@]}"; do
    (cd "$work/data" && bash -c "$command") || fail "preparing the data folder failed: $command"
done
for f in "${unchanged[@]}"; do
    [ -e "$work/data/$f" ] && cp "$work/data/$f" "$work/before.$f"
done
if [ "$full_disk" = 1 ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "SKIP: $name fills a disk of its own, which needs root (mount)"
        exit 77
    fi
    mv "$work/data" "$work/data.src" && mkdir -m 700 "$work/data"
    if ! mount -t tmpfs -o size=256k,mode=700 keylume-e2e "$work/data"; then
        echo "SKIP: $name could not mount a disk of its own"
        exit 77
    fi
    trap 'umount "$work/data"; rm -rf "$work"' EXIT
    cp -a "$work/data.src/." "$work/data/"
    # Until no block is left.
    dd if=/dev/zero of="$work/data/filler" bs=1k 2>/dev/null
fi
(
    if [ -n "$nofile" ]; then ulimit -Sn "$nofile" || exit 125; fi
    if [ -n "$fsize" ]; then ulimit -Sf "$fsize" || exit 125; fi
    # Files the script names ("file", "screenshot") are in the run's own folder.
    cd "$work" || exit 125
    exec "$program" --simulate --data-dir "$work/data" --trace "$work/trace" --script "$script" \
        "${args[@]}"
) 2>"$work/stderr" &
pid=$!
# Times are counted from the window shown (or left hidden), so a slow start on a busy machine or
# under a sanitizer does not move what the case does into the start-up.
wait_for_window() {
    for _ in $(seq 600); do
        grep -qE " app window (shown|hidden|minimised \(no tray\))$" "$work/trace" 2>/dev/null && return
        kill -0 "$pid" 2>/dev/null || return
        sleep 0.05
    done
}
if [ -n "$second_after" ]; then
    wait_for_window
    sleep "$(awk "BEGIN { print $second_after / 1000 }")"
    (cd "$work/data" && sha256sum ./*) >"$work/sums"
    "$program" --simulate --data-dir "$work/data" --trace "$work/trace2" 2>>"$work/stderr"
    rc2=$?
    [ "$rc2" = 0 ] || fail "second instance exited with $rc2, not 0"
    (cd "$work/data" && sha256sum -c --quiet "$work/sums") || fail "the second instance changed files"
    grep -q "app second instance: first one shown" "$work/trace2" ||
        fail "the second instance did not reach the first one"
fi
if [ ${#ctl_lines[@]} -gt 0 ]; then
    wait_for_window
    sleep "$(awk "BEGIN { print $ctl_after / 1000 }")"
    for l in "${ctl_lines[@]}"; do
        read -ra words <<<"${l#* }"
        : >"$work/ctl.err"
        case $l in
            "ctl "*)
                echo "\$ keylumectl ${words[*]}" >>"$work/ctl"
                (cd "$work" && "$KEYLUME_CTL" --data-dir "$work/data" "${words[@]}") \
                    >>"$work/ctl" 2>"$work/ctl.err" ;;
            "summary "*)
                echo "\$ keylumectl ${words[*]} (summary)" >>"$work/ctl"
                (cd "$work" && "$KEYLUME_CTL" --data-dir "$work/data" "${words[@]}") \
                    >"$work/ctl.out" 2>"$work/ctl.err"
                rc=$?
                echo "$(wc -c <"$work/ctl.out") bytes, $(grep -o '"key":' "$work/ctl.out" | wc -l) bindings" >>"$work/ctl"
                (exit $rc) ;;
            "do stop-window")
                echo "\$ stop the program" >>"$work/ctl"
                kill -STOP "$pid" ;;
            "do continue-window")
                echo "\$ continue the program" >>"$work/ctl"
                kill -CONT "$pid" ;;
            "do second-start")
                echo "\$ second start" >>"$work/ctl"
                "$program" --simulate --data-dir "$work/data" --trace "$work/trace2" \
                    2>>"$work/stderr"
                rc=$?
                sed -n 's/^[0-9]* app \(second instance: .*\)$/\1/p' "$work/trace2" >>"$work/ctl"
                (exit $rc) ;;
            "probe nobody "*)
                echo "\$ probe (as nobody) ${words[*]:1}" >>"$work/ctl"
                # The private folders open just enough for the other user to reach the socket;
                # only the window's check of who is calling is left to refuse it.
                chmod 711 "$work" "$work/run"
                chmod 666 "$work"/run/keylume-*.sock
                setpriv --reuid=nobody --regid=nogroup --clear-groups \
                    "$KEYLUME_CHANNEL_PROBE" "$work"/run/keylume-*.sock "${words[@]:1}" \
                    >>"$work/ctl" 2>"$work/ctl.err" ;;
            *)
                echo "\$ probe ${words[*]}" >>"$work/ctl"
                "$KEYLUME_CHANNEL_PROBE" "$work"/run/keylume-*.sock "${words[@]}" \
                    >>"$work/ctl" 2>"$work/ctl.err" ;;
        esac
        echo "[exit $?]" >>"$work/ctl"
        sed 's/^/! /' "$work/ctl.err" >>"$work/ctl"
    done
    sed -i "s|$work|WORK|g" "$work/ctl"
    if ! diff -u "$cases/$name.ctl" "$work/ctl" >"$work/diff"; then
        fail "keylumectl's transcript differs (expected / actual):"
        cat "$work/diff"
    fi
fi
if [ -n "$signal_after" ]; then
    wait_for_window
    sleep "$(awk "BEGIN { print $signal_after / 1000 }")"
    kill -"$stop_signal" "$pid"
fi
wait "$pid"
rc=$?
[ "$rc" = "$exit_want" ] || fail "exit code $rc, expected $exit_want"

# The trace without time stamps, only the channels looked at; times kept aside for the checks.
awk -v channels="$channels" 'BEGIN { n = split(channels, c, " "); for (i = 1; i <= n; i++) want[c[i]] = 1 }
     ($2 in want) { t = $1; $1 = ""; sub(/^ /, ""); print t "\t" $0 }' "$work/trace" |
    sed -E -e "s|$work|WORK|g" -e 's/unreadable-[0-9]{8}-[0-9]{6}(-[0-9]+)?/unreadable-STAMP/g' \
        >"$work/actual.timed"
cp "$expected" "$work/expected.timed"
for text in "${drops[@]}"; do
    grep -vF -- "$text" "$work/actual.timed" >"$work/kept" || true
    mv "$work/kept" "$work/actual.timed"
done
if [ "$order" = channel ]; then
    # Stable sort on the channel's place in the list: each channel keeps its own order.
    by_channel() {
        awk -F'\t' -v channels="$channels" -v field="$2" '
            BEGIN { n = split(channels, c, " "); for (i = 1; i <= n; i++) rank[c[i]] = i }
            { text = $field; sub(/^\+[0-9]+\.\.[0-9]+ /, "", text); split(text, w, " ");
              print rank[w[1]] "\t" $0 }' "$1" | sort -s -t"$(printf '\t')" -k1,1n | cut -f2-
    }
    by_channel "$work/actual.timed" 2 >"$work/sorted" && mv "$work/sorted" "$work/actual.timed"
    by_channel "$work/expected.timed" 1 >"$work/sorted" && mv "$work/sorted" "$work/expected.timed"
fi
cut -f2- "$work/actual.timed" >"$work/actual"
sed -E 's/^\+[0-9]+\.\.[0-9]+ //' "$work/expected.timed" >"$work/expected"
if ! diff -u "$work/expected" "$work/actual" >"$work/diff"; then
    fail "trace differs (expected / actual):"
    cat "$work/diff"
else
    # Timing: each "+MIN..MAX" line against the line before it.
    paste "$work/expected.timed" "$work/actual.timed" | awk -F'\t' -v per_channel="$order" '
        { time = $2; channel = $3; sub(/ .*/, "", channel)
          if (per_channel == "channel" && channel != last_channel) prev = time }
        $1 ~ /^\+[0-9]+\.\.[0-9]+ / { split(substr($1, 2), r, /\.\.| /); d = time - prev;
            if (d < r[1] || d > r[2]) { printf "FAIL: %s came after %d ms\n", $1, d; bad = 1 } }
        { prev = time; last_channel = channel } END { exit bad }' || failed=1
fi

if [ -n "$trace_at_most" ]; then
    size=$(stat -c %s "$work/trace")
    [ "$size" -le "$trace_at_most" ] || fail "the trace grew to $size bytes, more than $trace_at_most"
fi
if [ "$nothing_held" = 1 ]; then
    # The packets are "05 <report> <data>" with trailing zero bytes left out.
    awk '$2 == "vkbd" && $4 == "01" && NF > 4 { typed = 1 }
         $2 == "vkbd" { last[$4] = NF }
         END { if (!typed) { print "FAIL: the virtual keyboard typed nothing"; bad = 1 }
               for (r in last) if (last[r] != 4) { printf "FAIL: report %s still holds a key at the end\n", r; bad = 1 }
               exit bad }' "$work/trace" || failed=1
fi
for check in "${checks[@]}"; do
    file=${check%% *} text=${check#* }
    matches=()
    for m in "$work/data/"$file; do [ -e "$m" ] && matches+=("$m"); done
    if [ "${#matches[@]}" != 1 ]; then
        fail "${#matches[@]} files match $file, not one"
    else
        grep -qF -- "$text" "${matches[0]}" || fail "$file does not contain $text"
    fi
done
for check in "${lacks[@]}"; do
    file=${check%% *} text=${check#* }
    ! grep -qF -- "$text" "$work/data/$file" || fail "$file still contains $text"
done
for text in "${stderr_want[@]}"; do
    grep -qF -- "$text" "$work/stderr" || fail "standard error does not say: $text"
done
for f in "${unchanged[@]}"; do
    if [ -e "$work/before.$f" ]; then
        cmp -s "$work/before.$f" "$work/data/$f" || fail "$f changed"
    else
        [ ! -e "$work/data/$f" ] || fail "$f was created"
    fi
done
# A sanitizer's report fails the case whatever the exit code (ASan's own code is 1, like ours).
if grep -qE "ERROR: (Address|Leak)Sanitizer|runtime error:|WARNING: ThreadSanitizer" "$work/stderr"; then
    fail "the sanitizer reported a fault"
fi
if [ -s "$work/stderr" ]; then
    echo "--- standard error:"
    cat "$work/stderr"
fi
[ "$failed" = 0 ] && echo "PASS: $name"
exit "$failed"
