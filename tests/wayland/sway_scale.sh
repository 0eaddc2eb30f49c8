#!/usr/bin/env bash
# A HiDPI output (2560x1440 at scale 2): the desktop mode is the output's
# pixels, the court fills it (no desktop left showing), and the frame the
# saver draws at the emulated 640x480x16 mode is scaled up by sway. Then
# the compositor takes the keyboard away (a switch to another workspace):
# the focus is lost to another program's place, and the saver closes with 0
# as it does on X.
source "$(dirname "$0")/lib.sh"
start_sway 2560x1440
swaymsg output HEADLESS-1 scale 2 >/dev/null || fail "sway did not take scale 2"
sleep 0.3
swaymsg -t get_outputs | grep -q '"scale": 2' || fail "the output has no scale 2"

start saver "$PLONKADE" /s
saver_pid=$last_pid
wait_until 15 saver_shown || fail "no saver surface"
court_lit_and_moving court-hidpi -- all --size 2560x1440 --max-fraction 0.9
# The court's picture spans the output: lit pixels in both its halves.
check court-hidpi --nonblack 0,0,1280,1440 --min-fraction 0.02
check court-hidpi --nonblack 1280,0,1280,1440 --min-fraction 0.02

swaymsg workspace 9 >/dev/null
exits_within 10 "$saver_pid"
(( exit_code == 0 )) || fail "losing the keyboard to another workspace ended the saver with $exit_code, want 0"
