#!/usr/bin/env bash
# The test tools against a real X server, before any saver is involved:
# xwd's dumps decode, a black screen reads as black, and a grey window
# (an xterm painted in the dialog face colour) is found where it is.
source "$(dirname "$0")/lib.sh"
command -v xterm >/dev/null || fail "xterm is not installed"
start_xvfb

shot empty-root -root -- --size 1280x720 --nonblack all --max-fraction 0

start xterm xterm -bg '#C0C0C0' -fg '#C0C0C0' -bw 0 -T grey-window -geometry 40x10+100+50 -e sleep 60
wait_window 10 grey-window
sleep 0.3
shot grey-window -root -- --size 1280x720 --find-rect --min-rect 200x100
want="$(geometry "$win")"
IFS=, read -r x y w h <<<"$want"
# Borderless, so the face is the whole window.
[[ "$shot_line" == *"C0C0C0 area at $x,$y,$w,$h "* ]] || fail "grey window at $want, shotcheck says: $shot_line"
shot grey-window-by-id -id "$win" -- --size "${w}x${h}" --nonblack all --min-fraction 0.99
