#!/usr/bin/env bash
# Mouse moves and the full-screen saver: the first moves of a run are
# swallowed, and after that moves add up against the cursor position the
# saver took at start until they pass 4 pixels (|dx| + |dy|). Four pixels
# keep it running; five close it, with exit code 0.
source "$(dirname "$0")/lib.sh"
start_xvfb
x0=640 y0=360
xdotool mousemove $x0 $y0

# The first move of a run is swallowed however far it goes.
start first-run "$PLONKADE" /s
wait_window 15 "Screen Saver"
sleep 1
xdotool mousemove 100 100
sleep 0.6
alive "$last_pid" || fail "the saver closed on the first mouse move of its run"
xdotool key Escape
exits_within 5 "$last_pid"
(( exit_code == 0 )) || fail "saver exited with $exit_code after a key press"
xdotool mousemove $x0 $y0

start saver "$PLONKADE" /s
saver_pid=$last_pid
wait_window 15 "Screen Saver"
sleep 1

# Twelve separate moves that never stray more than one pixel: enough to use
# up the moves the saver swallows, whichever of them it sees.
for i in $(seq 12); do
    xdotool mousemove $(( x0 + i % 2 )) $y0
    sleep 0.15
done
alive "$saver_pid" || fail "the saver closed on moves of one pixel"

# Four pixels in all, in one step and in two: still running.
xdotool mousemove $(( x0 + 2 )) $(( y0 + 2 )); sleep 0.4
xdotool mousemove $(( x0 + 4 )) $y0; sleep 0.4
xdotool mousemove $x0 $(( y0 - 4 )); sleep 0.4
xdotool mousemove $(( x0 - 1 )) $(( y0 + 3 )); sleep 0.6
alive "$saver_pid" || fail "the saver closed on a move of 4 pixels"

# Five pixels (3 right, 2 down) from where it started: it closes.
xdotool mousemove $(( x0 + 3 )) $(( y0 + 2 ))
exits_within 5 "$saver_pid"
(( exit_code == 0 )) || fail "saver exited with $exit_code after the mouse moved"
