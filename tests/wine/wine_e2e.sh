#!/usr/bin/env bash
# The Windows program under Wine, on a private Xvfb with a private Wine
# prefix (made once with wineboot -i and shared by every case, because a
# Wine start is slow); each case sets its own registry state first.
#
# usage: wine_e2e.sh PLONKADE.SCR SHOTCHECK ARTIFACTS
#
# Wine's Direct3D lights at most 8 lights at once and draws through its own
# renderer, so the court is checked as "drawn, lit and moving" over a window
# of shots (court_lit_and_moving in lib.sh), never against the Linux
# pictures. Each run's log keeps Wine's frame-rate trace.
# Without Wine, or with a Wine that does not start, the suite fails with one
# line saying so.
E2E_LIMIT="${E2E_LIMIT:-300}"
source "$(dirname "$0")/../e2e/lib.sh" "$1" "$2" none "$3"

readonly KEY='HKCU\Control Panel\Desktop\ScreenSaver.Quib'
# The default settings record: desktop mode, hardware, 1.0, 50 balls, static view.
readonly DEFAULTS=00000000010000000000803F3200000001000000
# Software only and 100 balls, the rest as the defaults.
readonly SOFTWARE_100=00000000000000000000803F6400000001000000

[[ -f "$PLONKADE" ]] || fail "no Windows program at $PLONKADE (scripts/build-windows.sh builds it)"
PLONKADE="$(realpath "$PLONKADE")"
source "$(dirname "$0")/prefix.sh"
# The file itself: a 64-bit GUI program that needs no DLL beyond the system's.
expect_windows_program "$PLONKADE" "PE32+ executable (GUI) x86-64" x86_64-w64-mingw32-objdump

scr="$(winpath "$PLONKADE")"
reg_options() { wine reg query "$KEY" /v Options 2>/dev/null | tr -d '\r' | awk '$1 == "Options" { print toupper($3) }'; }
clear_settings() {
    wine reg delete "$KEY" /f >/dev/null 2>&1
    [[ -z "$(reg_options)" ]] || fail "the settings could not be cleared"
}
# import_settings HEX: the Options value through a .reg file, as a person would.
import_settings() {
    local bytes
    bytes="$(sed 's/../&,/g; s/,$//' <<<"${1,,}")"
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop\\ScreenSaver.Quib]\r\n"Options"=hex:%s\r\n' \
        "$bytes" >"$work/settings.reg"
    wine regedit /s "Z:${work//\//\\}\\settings.reg" >/dev/null 2>&1
    [[ "$(reg_options)" == "$1" ]] || fail "regedit did not import the settings (got '$(reg_options)')"
}
# No saver process of this prefix is left.
no_saver_left() { none_running 'plonkade\.scr'; }
# Wine's fps trace goes into each run's log, so a failed check says how
# fast the program was drawing.
run_saver() { start "$1" env WINEDEBUG=-all,+fps wine "$scr" "${@:2}"; saver_pid=$last_pid; }
# frame_rate NAME: the frame rates Wine's trace reported in NAME.log, one a
# second (its first report, at the first frame, has no rate yet).
frame_rate() {
    awk '/trace:fps:ddraw.*@ approx/ { for (i = 1; i <= NF; i++) if ($i == "approx") { v = $(i + 1); sub(/fps,?$/, "", v); if (v + 0 > 0) r = r " " v } }
        END { if (r == "") print "no frame rate reported yet"; else print "frames per second (Wine):" r }' "$work/$1.log" 2>/dev/null
}
has_frame_rate() { [[ "$(frame_rate "$1")" == "frames per second"* ]]; }
fail_context() {
    local f
    for f in "$work"/*.log; do
        grep -q 'trace:fps:ddraw' "$f" 2>/dev/null && echo "[$E2E_NAME] $(basename "$f" .log): $(frame_rate "$(basename "$f" .log)")"
    done
}

# --- /s: the court drawn, lit and moving; a second /s; a key ends it. ---
clear_settings
run_saver saver /s
wait_window 30 "Screen Saver"
court_lit_and_moving court -root -- all --size 1280x720
wait_until 10 has_frame_rate saver || fail "the saver reported no frame rate (see saver.log)"

second_start 20 wine "$scr" /s

xdotool key space
exits_within 15 "$saver_pid"
(( exit_code == 0 )) || fail "/s exited with $exit_code after a key press, want 0"
log "saver: $(frame_rate saver)"
wait_until 10 no_saver_left || fail "a plonkade.scr process is left after the key press"
[[ -z "$(windows_named "Screen Saver")" ]] || fail "the saver window is still there"

# --- /c: the dialog with the defaults; Escape changes nothing; Enter saves. ---
# open_dialog NAME: sets dialog_pid; the dialog takes the keyboard.
open_dialog() {
    run_saver "$1" /c
    dialog_pid=$saver_pid
    wait_window 30 "$DIALOG_TITLE"
    shot "$1" -id "$win" -- --nonblack all --min-fraction 0.5
    xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
    sleep 0.3
}
clear_settings
open_dialog dialog-escape
xdotool key Escape
exits_within 15 "$dialog_pid"
(( exit_code == 2 )) || fail "Escape ended the dialog with $exit_code, want 2"
[[ -z "$(reg_options)" ]] || fail "Escape wrote settings: $(reg_options)"

# enter_saves NAME HEX: Enter ends the dialog with 1 and stores HEX.
enter_saves() {
    open_dialog "$1"
    xdotool key Return
    exits_within 15 "$dialog_pid"
    (( exit_code == 1 )) || fail "Enter ended the dialog $1 with $exit_code, want 1"
    local got
    got="$(reg_options)"
    [[ "$got" == "$2" ]] || fail "Options after Enter on $1 is '$got', want $2"
}
enter_saves dialog-defaults "$DEFAULTS"
# Stored settings come back through the controls unchanged.
import_settings "$SOFTWARE_100"
enter_saves dialog-stored "$SOFTWARE_100"

# --- /s on the software device with 100 balls. ---
run_saver software /s
wait_window 30 "Screen Saver"
court_lit_and_moving software -root -- all
wait_until 10 has_frame_rate software || fail "the saver on software reported no frame rate (see software.log)"
xdotool key space
exits_within 15 "$saver_pid"
(( exit_code == 0 )) || fail "/s on software exited with $exit_code, want 0"
log "software: $(frame_rate software)"

# --- Commands that show nothing and answer -1 (255). ---
clear_settings
for command in "/p 12345" /x /a; do
    # shellcheck disable=SC2086
    run_saver refused $command
    exits_within 20 "$saver_pid"
    (( exit_code == 255 )) || fail "'$command' exited with $exit_code, want 255"
    [[ -z "$(windows_named "Screen Saver")$(windows_named "$DIALOG_TITLE")" ]] || fail "'$command' left a window"
done
shot nothing -root -- --nonblack all --max-fraction 0
[[ -z "$(reg_options)" ]] || fail "a refused command wrote settings"
