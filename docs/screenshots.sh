#!/usr/bin/env bash
# Regenerates the pictures in docs/ (the README and the AppStream file show them): the program
# itself on its built-in keyboard, offscreen, driven by docs/screenshots.scn.
#   docs/screenshots.sh [build-dir]      (default build/default; builds the program first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
cmake --build "$build" --target keylume >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/data" "$work/run"
cp "$build/src/app/config.xml" "$work/data/"
code=0
(cd "$work" && XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 \
    "$OLDPWD/$build/src/app/keylume" --simulate --data-dir "$work/data" \
    --script "$OLDPWD/docs/screenshots.scn") || code=$?
[ "$code" -eq 1 ] || { echo "screenshots: the program ended with $code" >&2; exit 1; }
for name in main-en main-zh macro-en macro-zh profiles-en profiles-zh profile-name-en profile-name-zh; do
    cp "$work/$name.png" "docs/$name.png"
done
ls -l docs/*.png
