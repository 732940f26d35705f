#!/usr/bin/env bash
# keylumectl killed (SIGKILL) at random moments of "profile use": whenever the kill lands, the
# next keylumectl run leaves the data folder holding one profile's files whole, and the other
# profile's folder whole, byte for byte.
# Usage: profile_kill_test.sh <keylumectl> <data folder to start from>
set -uo pipefail
ctl=$1 seed=$2
rounds=${KEYLUME_KILL_ROUNDS:-30}
work=$(mktemp -d /tmp/keylume-profile-kill-XXXXXX)
trap 'rm -rf "$work"' EXIT
data=$work/data
mkdir -p "$data" "$work/run"
chmod 700 "$work/run"
cp "$seed"/* "$data"/
export XDG_RUNTIME_DIR=$work/run
k() { "$ctl" --simulate --data-dir "$data" "$@"; }
failed=0
fail() { echo "FAIL: $*"; failed=1; }

k profile new Game >/dev/null || fail "profile new"
k effect 7 >/dev/null || fail "effect"
k profile use Game >/dev/null || fail "use Game"
k effect 3 --brightness 1 >/dev/null || fail "effect in Game"
k profile use "Profile 1" >/dev/null || fail "use Profile 1"
k profile use Game >/dev/null && k profile use "Profile 1" >/dev/null || fail "switches"
files="ledeffect.xml sidemodel.xml record.xml"
snapshot() { for f in $files; do cat "$1/$f"; echo "--"; done; }
one=$(snapshot "$data") game=$(snapshot "$data/profiles/p2")
[ "$one" != "$game" ] || fail "the two profiles hold the same files"

# How long a switch takes here, so that the kills spread over it.
start=$(date +%s%N)
k profile use Game >/dev/null
k profile use "Profile 1" >/dev/null
took=$(( ($(date +%s%N) - start) / 2000 ))
landed_game=0 landed_one=0 finished=0
# The share of a switch's time the kills spread over (1/spread of it at most, times 100): on a
# loaded machine the start takes another share of the run, so once the planned rounds have not
# shown both outcomes, the spread moves towards the missing one for up to three times as many.
spread=2000
for ((round = 0; round < rounds || (round < 4 * rounds && (landed_game == 0 || landed_one == 0)); round++)); do
    if ((round >= rounds)); then
        ((landed_game == 0 && spread > 125)) && spread=$((spread / 2))
        ((landed_one == 0)) && spread=$((spread * 2))
    fi
    "$ctl" --simulate --data-dir "$data" profile use Game >/dev/null 2>&1 &
    pid=$!
    # Most of a run is the start and the paced lighting; the files change early in it.
    sleep "$(awk -v us="$took" -v r="$RANDOM" -v s="$spread" 'BEGIN { printf "%.6f", us * (r % 100) / s / 1e6 }')"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    # The next run finishes a switch that was cut short.
    active=$(k --trace "$work/trace" profile list | sed -n 's/^\* //p')
    grep -q "profile finishing the switch" "$work/trace" && finished=$((finished + 1))
    case $active in
        Game) [ "$(snapshot "$data")" = "$game" ] || fail "round $round: the data folder is not Game's"
              [ "$(snapshot "$data/profiles/p1")" = "$one" ] || fail "round $round: Profile 1 is not whole"
              landed_game=$((landed_game + 1)) ;;
        "Profile 1") [ "$(snapshot "$data")" = "$one" ] || fail "round $round: the data folder is not Profile 1's"
              [ "$(snapshot "$data/profiles/p2")" = "$game" ] || fail "round $round: Game is not whole"
              landed_one=$((landed_one + 1)) ;;
        *) fail "round $round: profile list says \"$active\" is active" ;;
    esac
    # Each round starts from Profile 1.
    k profile use "Profile 1" >/dev/null || fail "round $round: the switch back failed"
done
echo "switch ${took} us; $round rounds; after the kills: Game $landed_game times (a switch cut short finished" \
    "$finished times), Profile 1 $landed_one times"
[ "$landed_game" -gt 0 ] || fail "no kill landed after a switch was done"
[ "$landed_one" -gt 0 ] || fail "no kill landed before a switch was done"
[ "$failed" -eq 0 ] && echo "PASS"
exit "$failed"
