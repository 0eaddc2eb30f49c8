#!/usr/bin/env bash
# On weston (headless, pixman), which has no layer shell: the saver is an
# xdg_toplevel set full screen, the court shown and moving; a lost
# compositor ends the saver with 255. (Headless weston has no seat to type
# into: the input tests are sway's.)
source "$(dirname "$0")/lib.sh"
start_weston 1024x768
command -v weston-screenshooter >/dev/null || fail "weston-screenshooter is not installed (weston ships it)"
globals weston-globals.txt

start saver "$PLONKADE" /s
saver_pid=$last_pid
court_lit_and_moving court -- all --size 1024x768 --max-fraction 0.9
alive "$saver_pid" || fail "the saver ended by itself"

kill_tree "$compositor_pid"
exits_within 10 "$saver_pid"
(( exit_code == 255 )) || fail "with weston gone the saver exited with $exit_code, want 255"
grep -q "lost the connection to the Wayland compositor" "$work/saver.log" || fail "the saver did not say why: $(cat "$work/saver.log")"
