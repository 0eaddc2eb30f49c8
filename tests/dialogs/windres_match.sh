#!/usr/bin/env bash
# windres_match.sh SCRIPT.rc TABLES.cpp: the dialogs that tools/rc compiled
# into TABLES.cpp are the ones the MinGW-w64 resource compiler makes of the
# same script for the Windows program: each dialog's id and style, each
# control's id, place, size and style, in order. The two compilers give a
# control its default styles each by its own rules, and a difference shows
# only as a dialog that behaves otherwise on one platform.
#
# An ICON control's size is not compared: a Windows resource compiler drops
# it, and the control takes the icon's size either way.
set -uo pipefail
script="$1" tables="$2"
windres=x86_64-w64-mingw32-windres
command -v "$windres" >/dev/null || { echo "FAIL: $windres is not installed (scripts/setup.sh installs it)"; exit 1; }

# One line per dialog ("D id style") and per control ("C id x y w h style"),
# styles in hex; an icon's size as "-".
readonly HEX='function hex(v,   n, i) { v = tolower(v); sub(/^0x/, "", v); sub(/u$/, "", v)
    n = 0; for (i = 1; i <= length(v); i++) n = n * 16 + index("0123456789abcdef", substr(v, i, 1)) - 1
    return n }
    function tohex(n,   s) { s = ""; do { s = substr("0123456789abcdef", n % 16 + 1, 1) s; n = int(n / 16) } while (n > 0)
    return "0x" s }'
from_windres() {
    "$windres" -I "$(dirname "$script")" -O rc "$script" | awk "$HEX"'
        / DIALOG(EX)? / { id = $1; next }
        id != "" && /^STYLE / { print "D", id, tohex(hex($2)); id = ""; next }
        /^  [A-Z]+ / {
            n = split($0, f, /, */); cid = f[n-5]; sub(/.* /, "", cid)
            if ($1 == "ICON") { f[n-2] = "-"; f[n-1] = "-" }
            print "C", cid, f[n-4], f[n-3], f[n-2], f[n-1], tohex(hex(f[n]))
        }'
}
# tools/rc writes each dialog's controls before the dialog table.
from_tables() {
    awk "$HEX"'
        /ResourceDialogItem kDialog[0-9]+Items/ { items = 1; table = ""; next }
        /ResourceDialog kDialogs/ { dialogs = 1; next }
        /^};/ { if (items) controls[++tables] = table; items = 0; dialogs = 0; next }
        !(items || dialogs) || !/^    \{/ { next }
        { line = $0; sub(/^    \{/, "", line); split(line, f, /, */) }
        items {
            style = hex(f[2])
            if (f[1] == "\"STATIC\"" && style % 32 == 3) { f[6] = "-"; f[7] = "-" }
            table = table sprintf("C %s %s %s %s %s %s\n", f[8], f[4], f[5], f[6], f[7], tohex(style))
        }
        dialogs { printf "D %s %s\n%s", f[1], tohex(hex(f[2])), controls[++shown] }
    ' "$tables"
}

want="$(from_windres)" || { echo "FAIL: $windres refused $script"; exit 1; }
got="$(from_tables)"
[[ -n "$want" ]] || { echo "FAIL: $windres made no dialog of $script"; exit 1; }
if [[ "$want" != "$got" ]]; then
    echo "FAIL: tools/rc and $windres compile $script differently (< windres, > tools/rc):"
    diff <(echo "$want") <(echo "$got")
    exit 1
fi
echo "ok: $(grep -c '^D' <<<"$want") dialog(s), $(grep -c '^C' <<<"$want") controls alike"
