# Sourced after lib.sh by the tests that look at the program's windows.
#
# expect_identity WIN WHAT: the top-level window WIN says whose it is, as
# every top-level window of the program does (full screen, covers and
# dialogs alike): WM_CLASS ("plonkade", "Plonkade"), the class a menu
# entry's StartupWMClass names, and the program's icon (its 48-pixel
# image) in _NET_WM_ICON.
expect_identity() {
    local win="$1" what="$2" class icon
    class="$(xprop -id "$win" WM_CLASS 2>&1)"
    [[ "$class" == 'WM_CLASS(STRING) = "plonkade", "Plonkade"' ]] ||
        fail "$what ($win) has '$class', want WM_CLASS \"plonkade\", \"Plonkade\""
    icon="$(xprop -id "$win" _NET_WM_ICON 2>&1 | head -n 2)"
    [[ "$icon" == *"Icon (48 x 48):"* ]] || fail "$what ($win) has no 48 x 48 _NET_WM_ICON: '$icon'"
    log "$what ($win): WM_CLASS plonkade, Plonkade and a 48 x 48 icon"
}
