#!/usr/bin/env bash
# keylumed as the user's service manager starts it: the unit and the autostart entry an install
# gives, the unit checked by systemd-analyze (when present), the service started with the unit's
# own command line and environment (no display, no keyboard here: it waits), stopped with the
# unit's stop signal, and the codes of starts that cannot succeed being ones the unit does not
# restart on.
#   unit_test.sh <build-dir>
set -uo pipefail
build=$1
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; failed=1; }
failed=0

dest=$work/dest prefix=/usr
DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }
root=$dest$prefix
unit=$root/lib/systemd/user/keylumed.service
for f in bin/keylumed lib/systemd/user/keylumed.service share/man/man1/keylumed.1.gz \
         share/keylume/org.keylume.Keylumed.desktop; do
    [ -f "$root/$f" ] || fail "missing $prefix/$f"
done
[ "$failed" = 0 ] || exit 1
value() { sed -n "s/^$1=//p" "$unit"; }
[ "$(value ExecStart)" = "$prefix/bin/keylumed" ] || fail "ExecStart is $(value ExecStart)"
[ "$(value Restart)" = on-failure ] || fail "Restart is $(value Restart)"
desktop-file-validate "$root/share/keylume/org.keylume.Keylumed.desktop" || fail "the autostart entry"

mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
if command -v systemd-analyze >/dev/null; then
    # The unit as installed, its program where this install put it.
    sed "s|^ExecStart=$prefix/|ExecStart=$root/|" "$unit" >"$work/keylumed.service"
    man=--man=no
    command -v man >/dev/null && man=--man=yes
    MANPATH=$root/share/man systemd-analyze verify --user "$man" "$work/keylumed.service" \
        >"$work/verify" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify")"
else
    echo "SKIPPED: systemd-analyze is not installed (scripts/install-deps.sh --test)"
fi

# Started as the unit starts it: its ExecStart words, no terminal, no display.
read -ra command <<<"$(value ExecStart)"
command[0]=$root/${command[0]#"$prefix/"}
env -u DISPLAY -u WAYLAND_DISPLAY "${command[@]}" </dev/null >"$work/out" 2>"$work/err" &
pid=$!
pids+=("$pid")
for _ in $(seq 100); do grep -qs "waiting for it" "$work/err" && break; sleep 0.05; done
grep -q "the keyboard is not attached; waiting for it" "$work/err" ||
    fail "it did not say it waits for the keyboard: $(cat "$work/err")"
kill -0 "$pid" || fail "it ended without a keyboard"
[ -d "$work/config/keylume" ] || fail "no settings folder in XDG_CONFIG_HOME"

# A second start while it runs: a code the unit does not restart on.
prevent=" $(value RestartPreventExitStatus) "
env -u DISPLAY "${command[@]}" </dev/null >/dev/null 2>"$work/err2"
code=$?
[ "$code" = 4 ] || fail "a second start ended with $code"
[[ $prevent == *" $code "* ]] || fail "the unit restarts on $code (RestartPreventExitStatus:$prevent)"
# A mistake on the command line neither.
env -u DISPLAY "${command[@]}" --bogus </dev/null >/dev/null 2>&1
code=$?
[[ $prevent == *" $code "* ]] || fail "the unit restarts on a usage error ($code)"

# The installed window's "Start with the session" offers the service, through the autostart entry
# when no systemd user manager runs (as here), and says so.
printf 'click autostart\nquit\n' >"$work/steps.scn"
(cd "$work" && QT_QPA_PLATFORM=offscreen "$root/bin/keylume" --simulate --script "$work/steps.scn" \
    --trace "$work/window.trace") >"$work/window.out" 2>&1
entry=$work/config/autostart/org.keylume.Keylumed.desktop
grep -qx "Exec=$root/bin/keylumed" "$entry" 2>/dev/null || fail "no service entry: $(cat "$work/window.out")"
[ ! -e "$work/config/autostart/org.keylume.Keylume.desktop" ] || fail "the hidden window's entry too"
grep -q "app start with the session: the Keylume service (keylumed), by the autostart entry" \
    "$work/window.trace" || fail "the window did not say it chose the service"
grep -q "ui msgbox.*service will start with the session" "$work/window.trace" ||
    fail "the user was not told: $(grep ui "$work/window.trace")"

kill -TERM "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
wait "$pid"
code=$?
[ "$code" = 0 ] || fail "stopped by SIGTERM it ended with $code: $(cat "$work/err")"
[ "$failed" = 0 ] && echo "keylumed unit: ok"
exit "$failed"
