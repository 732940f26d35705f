#!/usr/bin/env bash
# Runs a Windows program under wine as if it were a Linux one, for build steps and for the
# scripts that drive keylume.exe: the exit code is the program's, its output arrives on standard
# output and error, and a stop signal (TERM, INT, HUP, QUIT) reaches it as Ctrl+C, the console
# control event Windows programs get (wine turns SIGINT into it).
# Qt's variables are handed over under the names wine passes on (WINEQT_*): wine drops QT_*.
# Usage: scripts/win/wine-exec.sh PROGRAM.exe [ARGS...]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/wine-env.sh"
limit="${KEYLUME_WINE_TIMEOUT:-300}"

# Into files, not the caller's pipes: wine's service processes inherit the output and outlive the
# program, so a reader of a pipe would wait for them.
out="$(mktemp)" err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
timeout --kill-after=10 "$limit" wine "$@" >"$out" 2>"$err" &
pid=$!
# timeout passes INT on to wine, which makes it the program's Ctrl+C.
for signal in TERM INT HUP QUIT; do
  trap 'kill -INT $pid 2>/dev/null' "$signal"
done
while :; do
  wait "$pid"
  rc=$?
  # A trapped signal ends the wait early; the program is still running then.
  kill -0 "$pid" 2>/dev/null || break
done
cat "$out"
cat "$err" >&2
if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
  echo "wine-exec: $(basename "$1") did not finish within $limit s" >&2
fi
exit "$rc"
