#!/usr/bin/env bash
# The saver among other X clients: desktop tools find its windows by process;
# the dialog paints whatever size it is forced to, and under a window
# manager (openbox) it can be neither maximised nor resized. A dialog that
# another client destroys ends as Cancel; a lost connection to the X server
# (the dialog's killed by another client, the server gone under a full-screen
# run) ends with -1 and one line on standard error.
source "$(dirname "$0")/lib.sh"
for tool in openbox wmctrl; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done
start_xvfb

# ends_with_one_line NAME CODE: the process ended with CODE and wrote one
# line about the X connection to its log (besides the line naming the
# device, which PLONKADE_GL asks for).
ends_with_one_line() {
    (( exit_code == $2 )) || fail "$1 exited with $exit_code, want $2"
    local lines
    lines="$(grep -vc '^plonkade: Direct3D device: ' "$work/$1.log")"
    (( lines == 1 )) && grep -q 'lost the connection to the X display' "$work/$1.log" ||
        fail "$1 wrote $lines lines, want one about the lost connection: $(cat "$work/$1.log")"
}

# Without a window manager a client's resize goes through: the part of the
# window beyond the template is the dialog's face, not unpainted black.
open_dialog forced
[[ "$(xdotool search --pid "$dialog_pid" 2>/dev/null)" == *"$win"* ]] ||
    fail "xdotool search --pid does not find the dialog $win"
IFS=, read -r _ _ dw dh <<<"$(geometry "$win")"
xdotool windowsize "$win" 900 600
wait_until 5 bash -c "[[ \"\$(xwininfo -id $win | awk '/Width/ { print \$2 }')\" == 900 ]]" ||
    fail "the dialog did not take the forced size"
shot_until 5 forced -id "$win" -- --size 900x600 --nonblack "$dw,0,$(( 900 - dw )),600" --min-fraction 1
check forced --nonblack "0,$dh,900,$(( 600 - dh ))" --min-fraction 1
xdotool windowclose "$win"
exits_within 5 "$dialog_pid"
(( exit_code == 2 )) || fail "a dialog destroyed by another client exited with $exit_code, want 2 (Cancel)"
[[ ! -s "$work/forced.log" ]] || fail "the destroyed dialog wrote: $(cat "$work/forced.log")"
[[ ! -e "$PLONKADE_HIVE" ]] || fail "the destroyed dialog wrote the hive"

open_dialog killed
xdotool windowkill "$win"
exits_within 5 "$dialog_pid"
ends_with_one_line killed 255

start openbox openbox
wait_until 10 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"
open_dialog managed
before="$(geometry "$win")"
actions="$(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS)"
log "$actions"
[[ "$actions" == *_NET_WM_ACTION_MOVE* && "$actions" == *_NET_WM_ACTION_CLOSE* ]] ||
    fail "the window manager does not offer moving and closing: $actions"
[[ "$actions" != *MAXIMIZE* && "$actions" != *RESIZE* ]] ||
    fail "the window manager offers maximising or resizing the dialog: $actions"
wmctrl -i -r "$win" -b add,maximized_vert,maximized_horz
xdotool windowsize "$win" 900 600
sleep 0.5
[[ "$(geometry "$win")" == "$before" ]] || fail "the dialog went from $before to $(geometry "$win") under openbox"
shot_until 5 managed -root -- --size 1280x720 --nonblack "$before" --min-fraction 0.9
xdotool key Escape
exits_within 5 "$dialog_pid"
(( exit_code == 2 )) || fail "Esc under openbox exited with $exit_code, want 2"

# The X server ends under a full-screen run.
start fullscreen "$PLONKADE" /s
saver_pid=$last_pid
wait_window 15 "Screen Saver"
[[ "$(xdotool search --pid "$saver_pid" 2>/dev/null)" == *"$win"* ]] ||
    fail "xdotool search --pid does not find the full-screen window $win"
kill_tree "$xvfb_pid"
xvfb_pid=""
exits_within 5 "$saver_pid"
ends_with_one_line fullscreen 255
