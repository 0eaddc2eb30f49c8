#!/usr/bin/env bash
# "plonkade /s": one window over the whole screen with the saver's class
# and title, the court drawn and moving on it; a second start finds the
# first and creates nothing; a key press ends the saver with exit code 0.
source "$(dirname "$0")/lib.sh"
start_xvfb

start saver "$PLONKADE" /s
saver_pid=$last_pid
wait_window 15 "Screen Saver"
saver_win="$win"
log "saver window $saver_win"

info="$(xwininfo -id "$saver_win")"
grep -q 'Absolute upper-left X: *0$' <<<"$info" && grep -q 'Absolute upper-left Y: *0$' <<<"$info" &&
    grep -q 'Width: 1280$' <<<"$info" && grep -q 'Height: 720$' <<<"$info" ||
    fail "the saver window does not cover the screen: $(geometry "$saver_win")"
grep -q 'Override Redirect State: yes' <<<"$info" || fail "the saver window is managed (not override-redirect)"
xprop -id "$saver_win" > "$work/xprop.log"
grep -q '^_PLONKADE_CLASS(STRING) = "WindowsScreenSaverClass"$' "$work/xprop.log" ||
    fail "the saver window's _PLONKADE_CLASS is not WindowsScreenSaverClass (see xprop.log)"
grep -q '^WM_NAME(STRING) = "Screen Saver"$' "$work/xprop.log" || fail "the saver window's WM_NAME is not \"Screen Saver\""

# The court is drawn, and it moves.
court_lit_and_moving court -root -- all --size 1280x720
expect_device saver

# A second full-screen start returns 0 at once and makes no window.
second_start 5 "$PLONKADE" /s

xdotool key space
exits_within 5 "$saver_pid"
(( exit_code == 0 )) || fail "saver exited with $exit_code after a key press"
[[ -z "$(windows_named "Screen Saver")" ]] || fail "the saver window is still there"
# The desktop is given back: the screen is as black as before.
shot after -root -- --nonblack all --max-fraction 0
