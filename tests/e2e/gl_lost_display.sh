#!/usr/bin/env bash
# The hardware device losing its display ends the run as the software
# device does: the X server ended, or the saver's connection killed by
# another client (xkill), while frames are being shown through EGL, end
# with -1 and one line on standard error; SIGTERM ends a run as a close
# does (0). Each with the court drawn and moving first, so the loss comes
# in the middle of the frames' swaps.
source "$(dirname "$0")/lib.sh"
export PLONKADE_GL=on
command -v xkill >/dev/null || fail "xkill is not installed (scripts/setup.sh installs it)"

# run_saver NAME: a new X server and a full-screen run on it, the court drawn.
run_saver() {
    start_xvfb
    start "$1" "$PLONKADE" /s
    saver_pid=$last_pid
    wait_window 15 "Screen Saver"
    saver_win="$win"
    shot_until 30 "$1" -root -- --size 1280x720 --nonblack all --min-fraction 0.03
    expect_device "$1"
}

# ends_with NAME CODE [LINE]: the run ended with CODE; besides the device's
# line its log holds LINE alone (or nothing).
ends_with() {
    (( exit_code == $2 )) || fail "$1 exited with $exit_code, want $2 (see $1.log)"
    local rest
    rest="$(grep -v 'Direct3D device: hardware' "$work/$1.log")"
    [[ "$rest" == "${3:-}" ]] || fail "$1 wrote \"$rest\", want \"${3:-}\""
}
readonly LOST="plonkade: lost the connection to the X display"

# The server ends under the run, twice over: the swap is most of a frame,
# so the loss almost always comes inside it.
for n in 1 2; do
    run_saver "server-gone-$n"
    kill_tree "$xvfb_pid"
    xvfb_pid=""
    exits_within 10 "$saver_pid"
    ends_with "server-gone-$n" 255 "$LOST"
done

run_saver xkill
xkill -id "$saver_win" >/dev/null
exits_within 10 "$saver_pid"
ends_with xkill 255 "$LOST"
kill_tree "$xvfb_pid"
xvfb_pid=""

run_saver sigterm
kill -TERM "$saver_pid"
exits_within 10 "$saver_pid"
ends_with sigterm 0
