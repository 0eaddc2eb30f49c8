#!/usr/bin/env bash
# The pointer on sway (the tests' virtual pointer, pointer.cpp): the saver shown
# under a resting pointer stays up, moves of a pixel do not close it, a real
# move does, and so does a click, each with 0; a click on the
# configuration dialog's Cancel button ends it with 2.
source "$(dirname "$0")/lib.sh"
start_sway 1280x720
start_pointer

run_saver() {
    start "$1" "$PLONKADE" /s
    saver_pid=$last_pid
    wait_until 15 saver_shown || fail "no saver surface (see $1.log)"
    court_lit_and_moving "$1" -- all --max-fraction 0.9
}

# Twelve separate moves that never stray more than a pixel: enough to use
# up the moves the saver swallows at its start, whichever of them it sees.
one_pixel_moves() {
    local steps=()
    for i in $(seq 12); do steps+=("move:$(( 640 + i % 2 )),360" sleep:0.15); done
    pointer "${steps[@]}"
}

run_saver moved
one_pixel_moves
alive "$saver_pid" || fail "moves of one pixel closed the saver"
pointer move:700,400 sleep:0.3 move:760,440
exits_within 10 "$saver_pid"
(( exit_code == 0 )) || fail "a move closed the saver with $exit_code, want 0"

pointer move:640,360
run_saver clicked
pointer click:640,360
exits_within 10 "$saver_pid"
(( exit_code == 0 )) || fail "a click closed the saver with $exit_code, want 0"

readonly TITLE="Direct3D Screen Saver Configuration"
start config "$PLONKADE" /c
config_pid=$last_pid
wait_until 15 bash -c "swaymsg -t get_tree | grep -q '\"name\": \"$TITLE\"'" || fail "no dialog"
shot_until 15 dialog -- --find-rect --min-rect 300x200
read -r dx dy _ _ < <(found_rect)
# Cancel is 128..203 by 272..293 in the dialog (its template at this font).
pointer click:$(( dx + 165 )),$(( dy + 282 ))
exits_within 10 "$config_pid"
(( exit_code == 2 )) || fail "a click on Cancel ended the dialog with $exit_code, want 2"
