#!/usr/bin/env bash
# windres_match.sh SCRIPT.rc TABLES.cpp [INCLUDE_DIR]: the dialogs that
# tools/rc compiled into TABLES.cpp are the ones the MinGW-w64 resource
# compiler makes of the same script for the Windows program: each dialog's
# id and style, each control's id, place, size and style, in order; and so
# are the version record (its fixed part, every string, the translation)
# and the manifest, byte for byte. INCLUDE_DIR holds the generated
# version.h. The two compilers give a
# control its default styles each by its own rules, and a difference shows
# only as a dialog that behaves otherwise on one platform.
#
# An ICON control's size is not compared: a Windows resource compiler drops
# it, and the control takes the icon's size either way.
set -uo pipefail
script="$1" tables="$2" include="${3:-}"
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
    "$windres" -I "$(dirname "$script")" ${include:+-I "$include"} -O rc "$script" | awk "$HEX"'
        / DIALOG(EX)? / { id = $1; dialog = 1; next }
        /^END$/ { dialog = 0; next }
        id != "" && /^STYLE / { print "D", id, tohex(hex($2)); id = ""; next }
        dialog && /^  [A-Z]+ / {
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

# The version record, one line per field: "F name value" for the fixed part
# (a field windres leaves out is 0), "S name text" per string, "T lang cp".
version_from_windres() {
    "$windres" -I "$(dirname "$script")" ${include:+-I "$include"} -O rc "$script" | awk "$HEX"'
        / VERSIONINFO$/ { on = 1; block = 0
            split("FILEFLAGS FILESUBTYPE", z, " "); for (k in z) fixed[z[k]] = "0x0"; next }
        !on { next }
        /^ [A-Z]+VERSION / { v = $0; sub(/^ [A-Z]+ /, "", v); gsub(/, */, ".", v); fixed[$1] = v; next }
        /^ FILE[A-Z]+ / { fixed[$1] = tohex(hex($2)); next }
        /BLOCK "StringFileInfo"/ { block = 1; next }
        block == 1 && /BLOCK "/ { b = $0; sub(/.*BLOCK "/, "", b); sub(/".*/, "", b); print "B", b; block = 2; next }
        /VALUE "Translation"/ { n = split($0, f, /, */); print "T", hex(f[n-1]) + 0, f[n] + 0; next }
        /VALUE "/ { line = $0; sub(/^ *VALUE "/, "", line); key = line; sub(/".*/, "", key)
            text = line; sub(/^[^"]*", "/, "", text); sub(/"$/, "", text); print "S", key, text; next }
        /^END$/ { on = 0
            split("FILEVERSION PRODUCTVERSION FILEFLAGSMASK FILEFLAGS FILEOS FILETYPE FILESUBTYPE", order, " ")
            for (k = 1; k <= 7; k++) print "F", order[k], fixed[order[k]] }' | sort
}
version_from_tables() {
    awk "$HEX"'
        /ResourceVersionString kVersionStrings/ { strings = 1; next }
        strings && /^};/ { strings = 0; next }
        strings { line = $0; sub(/^    \{"/, "", line); key = line; sub(/".*/, "", key)
            text = line; sub(/^[^"]*", "/, "", text); sub(/"\},$/, "", text); print "S", key, text; next }
        /ResourceVersion kVersion = / { line = $0; sub(/.*= \{/, "", line); gsub(/[{}]/, "", line)
            n = split(line, f, /, */)
            print "F FILEVERSION", f[1] "." f[2] "." f[3] "." f[4]; print "F PRODUCTVERSION", f[5] "." f[6] "." f[7] "." f[8]
            print "F FILEFLAGSMASK", tohex(hex(f[9])); print "F FILEFLAGS", tohex(hex(f[10]))
            print "F FILEOS", tohex(hex(f[11])); print "F FILETYPE", tohex(hex(f[12])); print "F FILESUBTYPE", tohex(hex(f[13]))
            b = f[14]; gsub(/"/, "", b); print "B", b; print "T", f[15], f[16] }' "$tables" | sort
}
# The manifest's text as each compiler wrote it, decoded: windres writes
# quoted lines with "" and \n; tools/rc one literal with octal escapes.
manifest_from_windres() {
    "$windres" -I "$(dirname "$script")" ${include:+-I "$include"} -O rc "$script" | awk '
        / 24 \/\* RT_MANIFEST \*\// { on = 1; next }
        on && /^END$/ { exit }
        on && /^  "/ { line = $0; sub(/^  "/, "", line); sub(/"$/, "", line); gsub(/""/, "\"", line)
            gsub(/\\n/, "\n", line); printf "%s", line }'
}
manifest_from_tables() {
    awk '/^const char kManifest\[\] = / { line = $0; sub(/^[^"]*"/, "", line); sub(/";$/, "", line)
        out = ""
        for (i = 1; i <= length(line); i++) {
            c = substr(line, i, 1)
            if (c != "\\") { out = out c; continue }
            d = substr(line, i + 1, 1)
            if (d ~ /[0-7]/) { out = out sprintf("%c", (substr(line, i + 1, 1) * 64) + (substr(line, i + 2, 1) * 8) + substr(line, i + 3, 1)); i += 3 }
            else { out = out d; i++ }
        }
        printf "%s", out }' "$tables"
}

want="$(from_windres)" || { echo "FAIL: $windres refused $script"; exit 1; }
got="$(from_tables)"
[[ -n "$want" ]] || { echo "FAIL: $windres made no dialog of $script"; exit 1; }
if [[ "$want" != "$got" ]]; then
    echo "FAIL: tools/rc and $windres compile $script differently (< windres, > tools/rc):"
    diff <(echo "$want") <(echo "$got")
    exit 1
fi
want_version="$(version_from_windres)" got_version="$(version_from_tables)"
[[ -n "$want_version" ]] || { echo "FAIL: $windres made no version record of $script"; exit 1; }
if [[ "$want_version" != "$got_version" ]]; then
    echo "FAIL: tools/rc and $windres compile the version record differently (< windres, > tools/rc):"
    diff <(echo "$want_version") <(echo "$got_version")
    exit 1
fi
manifest="$(dirname "$script")/plonkade.manifest"
if ! cmp -s <(manifest_from_windres) "$manifest"; then
    echo "FAIL: the manifest $windres compiled is not $manifest"; exit 1
fi
if ! cmp -s <(manifest_from_tables) "$manifest"; then
    echo "FAIL: the manifest tools/rc compiled is not $manifest"; exit 1
fi
echo "ok: $(grep -c '^D' <<<"$want") dialog(s), $(grep -c '^C' <<<"$want") controls," \
    "$(grep -c '^S' <<<"$want_version") version strings and the manifest alike"
