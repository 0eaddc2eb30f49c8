#!/usr/bin/env bash
# What Wayland answers differently: a preview in another program's window
# ends with 255 and a line saying it needs an X display; and the idle start
# the README shows (swayidle -w timeout N 'plonkade /s') brings the saver
# up once the seat is idle, and a key closes it again.
source "$(dirname "$0")/lib.sh"
start_sway 1280x720

start preview "$PLONKADE" /p 12345
exits_within 10 "$last_pid"
(( exit_code == 255 )) || fail "/p 12345 exited with $exit_code, want 255"
grep -q "a preview needs an X display" "$work/preview.log" || fail "/p did not say why: $(cat "$work/preview.log")"
log "/p: $(head -n 1 "$work/preview.log")"

command -v swayidle >/dev/null || fail "swayidle is not installed (scripts/setup.sh installs it)"
start idle swayidle -w timeout 2 "$PLONKADE /s"
idle_pid=$last_pid
wait_until 20 saver_shown || fail "swayidle did not start the saver (see idle.log)"
court_lit_and_moving idle-court -- all --max-fraction 0.9
keys space
wait_until 10 saver_gone || fail "a key did not close the idle-started saver"
alive "$idle_pid" || fail "swayidle ended with the saver"
