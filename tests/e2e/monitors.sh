#!/usr/bin/env bash
# Two RandR monitors of different sizes on one X screen (Xorg with the
# dummy driver): the saver draws on the primary one, which need not be the
# first nor start at the root's corner, and hides the other under black; a
# move or a click over the other monitor closes it as over its own. When the
# monitors change while it runs, it covers them again. A preview inside a
# window on the primary monitor is drawn where its host is, with no covers.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/identity.sh"
start_xorg_dummy

xrandr --fb 2560x720 2>/dev/null  # the dummy's own output no longer fits: RandR turns it off
xrandr --setmonitor left 1280/340x720/190+0+0 none
xrandr --setmonitor '*right' 1024/270x600/160+1400+60 none
xrandr --listmonitors > "$work/monitors.log"
grep -q '\*right 1024/270x600/160+1400+60' "$work/monitors.log" || fail "the monitors were not set (see monitors.log)"

# Whatever is not covered shows the root's colour.
shot desktop -root -- --size 2560x720 --nonblack 0,0,1280,720 --min-fraction 1

# expect_cover X Y W H NAME: the saver window sits exactly on the monitor at
# X,Y (W x H) and draws there; every other monitor given after NAME (as
# X,Y,W,H) is black.
expect_cover() {
    local x="$1" y="$2" w="$3" h="$4" name="$5"; shift 5
    wait_until 10 geometry_is "$saver_win" "$x,$y,$w,$h" ||
        fail "the saver window is at $(geometry "$saver_win"), want $x,$y,$w,$h"
    # A monitor that just came is covered a moment after the change.
    local other
    for other in "$@"; do shot_until 10 "$name-covered" -root -- --nonblack "$other" --max-fraction 0; done
    court_lit_and_moving "$name" -root -- "$x,$y,$w,$h"
    for other in "$@"; do check "$name" --nonblack "$other" --max-fraction 0; done
}

xdotool mousemove 600 300
start saver "$PLONKADE" /s
saver_pid=$last_pid
wait_window 15 "Screen Saver"
saver_win="$win"
expect_cover 1400 60 1024 600 two-monitors 0,0,1280,720
# The saver and its cover (every other top-level window here) say whose they are.
covers=0
for w in $(top_windows); do
    if [[ "$(( w ))" == "$(( saver_win ))" ]]; then
        expect_identity "$w" "the full-screen window"
    else
        expect_identity "$w" "a cover"
        covers=$(( covers + 1 ))
    fi
done
(( covers == 1 )) || fail "$covers covers over one other monitor"

# Past the moves a run swallows, a move of more than 4 pixels over the
# other monitor closes the saver.
# small_moves X Y: moves of one pixel about X,Y, more than a run swallows.
small_moves() {
    for i in $(seq 12); do
        xdotool mousemove $(( $1 + i % 2 )) "$2"
        sleep 0.15
    done
}
small_moves 600 300
alive "$saver_pid" || fail "the saver closed on moves of one pixel over the other monitor"
xdotool mousemove 603 302
exits_within 5 "$saver_pid"
(( exit_code == 0 )) || fail "saver exited with $exit_code after a move over the other monitor"
# A default run on Xorg without a GPU says nothing (the GL probe included).
[[ -n "${PLONKADE_GL:-}" || ! -s "$work/saver.log" ]] || fail "a default run wrote: $(cat "$work/saver.log")"
shot after -root -- --nonblack 0,0,1280,720 --min-fraction 1

# A click over the other monitor closes it too.
start saver-click "$PLONKADE" /s
saver_pid=$last_pid
wait_window 15 "Screen Saver"
saver_win="$win"
expect_cover 1400 60 1024 600 click-run 0,0,1280,720
xdotool click 1
exits_within 5 "$saver_pid"
(( exit_code == 0 )) || fail "saver exited with $exit_code after a click over the other monitor"
[[ -z "$(top_windows)" ]] || fail "windows are left after the saver ended: $(top_windows | tr '\n' ' ')"

# A preview in a host window on the primary monitor draws inside its host
# only.
command -v xterm >/dev/null || fail "xterm is not installed"
start xterm xterm -bg black -fg black -cr black -bw 0 -T preview-host -geometry 60x20+1500+100 -e sleep 120
xterm_pid=$last_pid
wait_window 10 preview-host
host="$win"
IFS=, read -r hx hy hw hh <<<"$(geometry "$host")"
start preview "$PLONKADE" /p "$(( host ))"
preview_pid=$last_pid
court_lit_and_moving preview -id "$host" -- all --size "${hw}x${hh}"
alive "$preview_pid" || fail "the preview ended"
shot preview-desktop -root -- --nonblack 0,0,1280,720 --min-fraction 1
kill_tree "$preview_pid"
kill_tree "$xterm_pid"

# Monitors that come and go while the saver runs are outputs (the server
# tells of those): the saver starts on one, a second one is plugged in and
# covered, becomes the primary and takes the saver, and goes again. The
# pointer's moves are measured alike all along: one pixel closes nothing.
xrandr --delmonitor left
xrandr --delmonitor right
xrandr --output DUMMY0 --mode 1280x720 --pos 0x0 --primary
xrandr --addmode DUMMY1 1024x768
xdotool mousemove 600 300
start saver-changes "$PLONKADE" /s
saver_pid=$last_pid
wait_window 15 "Screen Saver"
saver_win="$win"
expect_cover 0 0 1280 720 one-output
small_moves 600 300
alive "$saver_pid" || fail "the saver closed on moves of one pixel"
xrandr --output DUMMY1 --mode 1024x768 --pos 1400x0
expect_cover 0 0 1280 720 output-added 1400,0,1024,768
xrandr --output DUMMY1 --primary
expect_cover 1400 0 1024 768 output-primary 0,0,1280,720
xdotool mousemove 601 300
sleep 0.3
alive "$saver_pid" || fail "the saver closed on a move of one pixel after the primary monitor changed"
xrandr --output DUMMY1 --off
expect_cover 0 0 1280 720 output-removed
xdotool mousemove 600 300
sleep 0.3
alive "$saver_pid" || fail "the saver closed on a move of one pixel after the primary monitor went"
xdotool key a
exits_within 5 "$saver_pid"
(( exit_code == 0 )) || fail "saver exited with $exit_code after a key"
