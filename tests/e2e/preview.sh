#!/usr/bin/env bash
# "plonkade /p ID" inside a window of another program (an xterm painted
# black): the court is drawn inside that window, keys and clicks do not
# end the preview, and destroying the host ends the saver promptly. A
# handle that is no window is refused with exit code -1 (255) and
# one line saying why.
source "$(dirname "$0")/lib.sh"
command -v xterm >/dev/null || fail "xterm is not installed"
start_xvfb

start not-a-window "$PLONKADE" /p 12345
exits_within 5 "$last_pid"
(( exit_code == 255 )) || fail "/p 12345 (no such window) exited with $exit_code, want 255"
grep -q "no window 12345" "$work/not-a-window.log" || fail "/p 12345 did not say why: $(cat "$work/not-a-window.log")"

start xterm xterm -bg black -fg black -cr black -bw 0 -T preview-host -geometry 60x20+200+100 -e sleep 120
xterm_pid=$last_pid
wait_window 10 preview-host
host="$win"
host_geometry="$(geometry "$host")"
IFS=, read -r hx hy hw hh <<<"$host_geometry"
log "host window $host at $host_geometry"
shot host-before -id "$host" -- --nonblack all --max-fraction 0.01

start saver "$PLONKADE" /p "$(( host ))"
saver_pid=$last_pid
wait_until 15 child_of_class "$host" WindowsScreenSaverClass ||
    fail "no saver window (class WindowsScreenSaverClass) appeared inside the host"
preview_win="$(child_of_class "$host" WindowsScreenSaverClass)"
IFS=, read -r _ _ pw ph <<<"$(geometry "$preview_win")"
(( pw == hw && ph == hh )) || fail "the preview is ${pw}x${ph}, the host ${hw}x${hh}"
court_lit_and_moving preview -id "$host" -- all --size "${hw}x${hh}"
expect_device saver
# Nothing is drawn outside the host.
shot screen -root -- --nonblack 0,0,1280,$hy --max-fraction 0
check screen --nonblack 0,0,$hx,720 --max-fraction 0
check screen --nonblack 0,$(( hy + hh )),1280,720 --max-fraction 0

# Input over the preview does not close it.
xdotool mousemove $(( hx + hw / 2 )) $(( hy + hh / 2 ))
xdotool key space Escape a
xdotool click 1
xdotool mousemove_relative 40 40
sleep 0.8
alive "$saver_pid" || fail "the preview closed on input"

# The host goes away: the preview ends with it.
kill "$xterm_pid"
exits_within 5 "$saver_pid"
(( exit_code == 0 )) || fail "the preview exited with $exit_code when its host was destroyed"
