#!/usr/bin/env bash
# The pointer on sway (a virtual pointer, through wayvnc): the saver shown
# under a resting pointer stays up, a move of a pixel or two does not close
# it, a real move does, and so does a click, each with 0; a click on the
# configuration dialog's Cancel button ends it with 2.
source "$(dirname "$0")/lib.sh"
start_sway 1280x720
start_pointer

run_saver() {
    start "$1" "$PLONKADE" /s
    saver_pid=$last_pid
    wait_until 15 saver_shown || fail "no saver surface (see $1.log)"
    wl_shot_until 30 "$1" -- --nonblack all --min-fraction 0.03 --max-fraction 0.9
}

run_saver moved
pointer move:641,361 sleep:1
alive "$saver_pid" || fail "a move of one pixel closed the saver"
pointer move:700,400 move:760,440 move:820,480 move:880,520 move:940,560
exits_within 10 "$saver_pid"
(( exit_code == 0 )) || fail "a move closed the saver with $exit_code, want 0"

run_saver clicked
pointer click:940,560
exits_within 10 "$saver_pid"
(( exit_code == 0 )) || fail "a click closed the saver with $exit_code, want 0"

readonly TITLE="Direct3D Screen Saver Configuration"
start config "$PLONKADE" /c
config_pid=$last_pid
wait_until 15 bash -c "swaymsg -t get_tree | grep -q '\"name\": \"$TITLE\"'" || fail "no dialog"
wl_shot_until 15 dialog -- --find-rect --min-rect 300x200
read -r dx dy _ _ < <(found_rect)
# Cancel is 128..203 by 272..293 in the dialog (its template at this font).
pointer click:$(( dx + 165 )),$(( dy + 282 ))
exits_within 10 "$config_pid"
(( exit_code == 2 )) || fail "a click on Cancel ended the dialog with $exit_code, want 2"
