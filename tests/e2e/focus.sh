#!/usr/bin/env bash
# Focus under a full-screen run: focus set to nobody (the root; Xwayland's
# window manager sets None, which the unit tests cover) keeps it up; focus
# given to another program's window (an xterm) closes it with 0, straight
# from the saver's window or after a stay with nobody.
source "$(dirname "$0")/lib.sh"
command -v xterm >/dev/null || fail "xterm is not installed (scripts/setup.sh installs it)"
start_xvfb
root="$(xwininfo -root | awk '/Window id:/ { print $4 }')"

start xterm xterm -geometry 40x10+10+10 -title other-program
wait_window 15 other-program
xterm_win="$win"

# run_saver NAME: a full-screen saver, drawn; sets saver_pid.
run_saver() {
    start "$1" "$PLONKADE" /s
    saver_pid=$last_pid
    wait_window 15 "Screen Saver"
    shot_until 30 "$1" -root -- --nonblack all --min-fraction 0.03
}

for via in direct root; do
    run_saver "saver-$via"
    if [[ $via == root ]]; then
        xdotool windowfocus "$root"
        sleep 1
        alive "$saver_pid" || fail "focus set to $via closed the saver"
    fi
    xdotool windowfocus "$xterm_win"
    exits_within 5 "$saver_pid"
    (( exit_code == 0 )) || fail "the saver exited with $exit_code when the xterm took the focus (after $via)"
    log "focus to the xterm after $via closed the saver"
done
