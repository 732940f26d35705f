#!/usr/bin/env bash
# keylume.exe under wine in place of the Linux program, for the scenario runner
# (tests/e2e/run_scenario.sh) and the screenshots: the same arguments, exit code, output and stop
# signals (see wine-exec.sh). Paths that the program writes into its trace file are the Windows
# names of the same files ("Z:\tmp\x\data\macro.xml" for /tmp/x/data/macro.xml); they are written
# back as the Linux names, so that the traces compare with the Linux program's.
# Usage: scripts/win/keylume-wine.sh KEYLUME.EXE [ARGS...]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
trace=""
args=("$@")
for ((i = 1; i < ${#args[@]}; i++)); do
  [ "${args[i]}" = --trace ] && trace="${args[i + 1]:-}"
done
"$here/wine-exec.sh" "$@"
rc=$?
if [ -n "$trace" ] && [ -f "$trace" ]; then
  perl -pi -e 's{Z:\\([^\s"]*)}{my $p = $1; $p =~ tr|\\|/|; "/$p"}ge' "$trace"
fi
exit "$rc"
