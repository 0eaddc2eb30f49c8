#!/usr/bin/env bash
# "plonkade /s" on sway, found by WAYLAND_DISPLAY alone: the court is shown
# full screen (an overlay layer surface, so no view in sway's tree), lit and moving; a second start ends with 0 at once while it
# runs (a dead saver's record does not count); a key press closes it with 0. Then the compositor dies under a
# running saver: it ends with 255 and one line. Under PLONKADE_GL=on the
# hardware device draws through EGL on a wl_egl_window.
source "$(dirname "$0")/lib.sh"
start_sway 1280x720
globals sway-globals.txt

# A record left by a saver that died (nobody holds its lock) is no running
# saver: this start goes ahead and clears it away.
records="$XDG_RUNTIME_DIR/plonkade-$WAYLAND_DISPLAY"
mkdir -p "$records"
printf 'WindowsScreenSaverClass\nScreen Saver\n' > "$records/999999-1879048192"

start saver "$PLONKADE" /s
saver_pid=$last_pid
wait_until 15 saver_shown || fail "the saver recorded no window (see saver.log)"
# Not all of it lit either: sway's own grey background is no court.
court_lit_and_moving court -- all --size 1280x720 --max-fraction 0.9
# An overlay layer surface, not a view of sway's tree.
(( $(views) == 0 )) || fail "the saver is a view in sway's tree, not a layer surface: $(swaymsg -t get_tree)"

start second "$PLONKADE" /s
exits_within 10 "$last_pid"
(( exit_code == 0 )) || fail "a second /s exited with $exit_code, want 0"
(( $(views) == 0 )) || fail "the second start showed a window"
alive "$saver_pid" || fail "the first saver ended when the second started"
[[ ! -e "$records/999999-1879048192" ]] || fail "the record of a dead saver was left"
(( $(ls "$records" | wc -l) == 1 )) || fail "not one record for the one running saver: $(ls "$records")"

keys space
exits_within 10 "$saver_pid"
(( exit_code == 0 )) || fail "a key closed the saver with $exit_code, want 0"
[[ -z "$(ls "$records")" ]] || fail "the saver left its record behind: $(ls "$records")"
if [[ "${PLONKADE_GL:-}" == on ]]; then
    expect_device saver
    grep -q "no EGL surface" "$work/saver.log" && fail "the hardware device drew without an EGL window: $(cat "$work/saver.log")"
else
    [[ ! -s "$work/saver.log" ]] || fail "the saver said something: $(cat "$work/saver.log")"
fi

start saver2 "$PLONKADE" /s
saver_pid=$last_pid
wait_until 15 saver_shown || fail "the second run showed no surface"
kill_tree "$compositor_pid"
exits_within 10 "$saver_pid"
(( exit_code == 255 )) || fail "with the compositor gone the saver exited with $exit_code, want 255"
lines="$(grep -vc "Direct3D device" "$work/saver2.log")"
grep -q "lost the connection to the Wayland compositor" "$work/saver2.log" && (( lines == 1 )) ||
    fail "the saver did not say in one line that the compositor went: $(cat "$work/saver2.log")"
