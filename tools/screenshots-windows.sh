#!/usr/bin/env bash
# Pictures of keylume.exe under wine, on the Windows platform plugin under Xvfb as a user would
# see it: the main window and the macro editor, in English and Chinese, into docs/ as
# windows-{main,macro}-{en,zh}.png, beside the Linux program's pictures. The Chinese
# text comes from Debian's Noto CJK fonts, which wine offers Windows programs through fontconfig.
# Needs the windows-gui build (scripts/win/windows-gui-stage.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
exe=build/windows-gui/src/app/keylume.exe
[ -f "$exe" ] || { echo "screenshots-windows: build $exe first (scripts/win/windows-gui-stage.sh)" >&2; exit 1; }
out=$PWD/docs
export WINEPREFIX="${WINEPREFIX:-$PWD/build/windows/wineprefix}"
export WINEQT_QPA_PLATFORM=windows
work=$(mktemp -d /tmp/keylume-shots-XXXXXX)
trap 'rm -rf "$work"' EXIT
for lang in en cn; do
  name=$lang
  [ "$lang" = cn ] && name=zh
  mkdir -p "$work/$lang"
  if [ "$lang" = cn ]; then
    cp tests/e2e/data/chinese/config.xml "$work/$lang/"
  else
    cp "$(dirname "$exe")/config.xml" "$work/$lang/"
  fi
  cat >"$work/$lang.scn" <<SCN
wait 1500
screenshot $out/windows-main-$name.png
keyimg 58
wait 1500
screenshot $out/windows-macro-$name.png
click btnCancel
wait 300
SCN
  xvfb-run -a -s "-screen 0 1600x1000x24" scripts/win/wine-exec.sh "$exe" --simulate \
    --data-dir "$work/$lang" --script "$work/$lang.scn" || true
done
ls -l "$out"/windows-*.png
