#!/usr/bin/env bash
# Prints a record.xml of 50 bindings on the keys a..z, 1..0 and the fourteen after them
# (0x04..0x35), every second one a remap to the next key, the others macros of each play mode: the
# bindings the idle and latency measurements run with.
#   bench/app/fifty-bindings.sh > record.xml
set -euo pipefail
echo '<?xml version="1.0"?>'
for n in $(seq 0 49); do
    code=$(printf '7%04X' $((0x04 + n)))
    to=$(printf '7%04X' $((0x04 + (n + 1) % 50)))
    if [ $((n % 2)) -eq 0 ]; then
        printf '<record code="%s" play="1" type="1" repeat="1" name="K%d" group="remap">\n' \
            "$code" "$n"
        printf '\t<item code="%s" state="1" delay="0" name="T%d" />\n' "$to" "$n"
        printf '\t<item code="%s" state="0" delay="0" name="T%d" />\n' "$to" "$n"
    else
        printf '<record code="%s" play="%d" type="0" repeat="2" name="K%d" group="macro">\n' \
            "$code" $((2 + (n / 2) % 5)) "$n"
        printf '\t<item code="%s" state="1" delay="20" name="T%d" />\n' "$to" "$n"
        printf '\t<item code="%s" state="0" delay="20" name="T%d" />\n' "$to" "$n"
    fi
    echo '</record>'
done
