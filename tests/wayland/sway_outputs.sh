#!/usr/bin/env bash
# Two outputs: the court on the first one, the other covered black by a
# full-screen surface of the saver's own (each an overlay layer surface,
# the input inhibitor held, as the protocol trace shows); an output added while the saver
# runs is covered too; a key press closes everything with 0.
source "$(dirname "$0")/lib.sh"
start_sway 1280x720
swaymsg create_output >/dev/null || fail "sway made no second output"
swaymsg output HEADLESS-2 resolution 800x600 position 1280 0 >/dev/null
swaymsg focus output HEADLESS-1 >/dev/null
wait_until 5 bash -c "swaymsg -t get_outputs | grep -q HEADLESS-2" || fail "no HEADLESS-2"
shot desktop-2 -o HEADLESS-2 -- --size 800x600

# The protocol trace shows what the saver asked of sway.
WAYLAND_DEBUG=1 start saver "$PLONKADE" /s
saver_pid=$last_pid
wait_until 15 saver_shown || fail "the saver recorded no window (see saver.log)"
court_lit_and_moving court -o HEADLESS-1 -- all --size 1280x720 --max-fraction 0.9
# Overlay layer surfaces (layer 3), one an output; only the court's takes
# the keyboard; the input inhibitor is held.
covered() { (( $(trace_count "$work/saver.log" 'zwlr_layer_shell_v1@[0-9]+\.get_layer_surface\(.*, 3, "plonkade"\)') == $1 )); }
wait_until 10 covered 2 || fail "not two overlay layer surfaces for two outputs: $(grep get_layer_surface "$work/saver.log")"
(( $(views) == 0 )) || fail "a surface of the saver is a view in sway's tree"
(( $(trace_count "$work/saver.log" 'zwlr_layer_surface_v1@[0-9]+\.set_keyboard_interactivity\(1\)') == 1 )) ||
    fail "not one layer surface with the keyboard: $(grep set_keyboard_interactivity "$work/saver.log")"
(( $(trace_count "$work/saver.log" 'zwlr_input_inhibit_manager_v1@[0-9]+\.get_inhibitor\(') == 1 )) ||
    fail "the saver did not hold the input inhibitor"
shot_until 10 cover -o HEADLESS-2 -- --size 800x600 --nonblack all --min-fraction 0 --max-fraction 0

swaymsg create_output >/dev/null || fail "sway made no third output"
swaymsg output HEADLESS-3 resolution 640x480 position 2080 0 >/dev/null
wait_until 10 covered 3 || fail "the output added during the run was not covered"
shot_until 10 cover-3 -o HEADLESS-3 -- --size 640x480 --nonblack all --min-fraction 0 --max-fraction 0
# (sway 1.7 keeps a disabled output's wl_output, so an output going away
# cannot be made here; the backend drops a cover when its global goes.)

alive "$saver_pid" || fail "the saver ended while outputs came and went"
keys space
exits_within 10 "$saver_pid"
(( exit_code == 0 )) || fail "a key closed the saver with $exit_code, want 0"
# (Its connection is gone, and its surfaces and inhibitor with it.)
shot_until 10 desktop-after -o HEADLESS-2 -- --size 800x600 --nonblack all --min-fraction 0.5
