#!/usr/bin/env bash
# A HiDPI output (2560x1440 at scale 2): the desktop mode is the output's
# pixels, the court fills it (no desktop left showing), and the frame the
# saver draws at the emulated 640x480x16 mode is scaled up by sway. While
# it runs it holds the keyboard and the input inhibitor: a switch to
# another workspace leaves it up, and a key meant for another program's
# focused window (a configuration dialog) reaches the saver, which closes
# with 0; the dialog gets keys again afterwards.
source "$(dirname "$0")/lib.sh"
start_sway 2560x1440
swaymsg output HEADLESS-1 scale 2 >/dev/null || fail "sway did not take scale 2"
sleep 0.3
swaymsg -t get_outputs | grep -q '"scale": 2' || fail "the output has no scale 2"

start other "$PLONKADE" /c
other_pid=$last_pid
one_view() { (( $(views) == 1 )); }
wait_until 15 one_view ||
    fail "no configuration dialog (see other.log)"
sleep 0.5

start saver "$PLONKADE" /s
saver_pid=$last_pid
wait_until 15 saver_shown || fail "the saver recorded no window"
court_lit_and_moving court-hidpi -- all --size 2560x1440 --max-fraction 0.9
# The court's picture spans the output: lit pixels in both its halves.
check court-hidpi --nonblack 0,0,1280,1440 --min-fraction 0.02
check court-hidpi --nonblack 1280,0,1280,1440 --min-fraction 0.02

swaymsg workspace 9 >/dev/null
sleep 1
alive "$saver_pid" || fail "a switch to another workspace took the keyboard from the saver"
swaymsg workspace 1 >/dev/null
keys Escape
exits_within 10 "$saver_pid"
(( exit_code == 0 )) || fail "a key closed the saver with $exit_code, want 0"
sleep 0.5
alive "$other_pid" || fail "the key went to the other program's dialog while the saver ran"
keys Escape
exits_within 10 "$other_pid"
(( exit_code == 2 )) || fail "Escape after the saver ended the dialog with $exit_code, want 2"
