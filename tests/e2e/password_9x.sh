#!/usr/bin/env bash
# The 9x family's own password: "plonkade /a" sets one through the
# platform's password-change dialog (typed twice), stored only as a salted
# hash; then a full-screen run asks for it on a key press, stays on a wrong
# one (answered after the failure delay) and closes, with exit code 0, on
# the right one.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/identity.sh"
start_xvfb
export PLONKADE_FAMILY=9x
readonly PASSWORD="sesame42"

# The NT family has no password change.
PLONKADE_FAMILY=nt "$PLONKADE" /a >"$work/a-nt.log" 2>&1 &
exits_within 5 $!
(( exit_code == 255 )) || fail "/a on the NT family exited with $exit_code, want 255"
grep -q "only the 9x family" "$work/a-nt.log" || fail "/a on the NT family did not say why: $(cat "$work/a-nt.log")"

known="$(top_windows)"
start change "$PLONKADE" /a
change_pid=$last_pid
wait_new_top_window 15 "$known"
log "password change dialog $win"
sleep 0.5
xdotool mousemove --window "$win" 5 5
shot change-dialog -id "$win" -- --find-rect --min-rect 100x50
xdotool type --delay 40 "$PASSWORD"
xdotool key Tab
xdotool type --delay 40 "$PASSWORD"
xdotool key Return
exits_within 10 "$change_pid"
(( exit_code == 0 )) || fail "/a exited with $exit_code, want 0"

use="$(hive_value "$DESKTOP_KEY" ScreenSaveUsePassword)"
[[ "${use,,}" == "dword:00000001" ]] || fail "ScreenSaveUsePassword is '$use', want dword:00000001"
data="$(hive_value "$DESKTOP_KEY" ScreenSave_Data)"
[[ "$data" == '"$'* ]] || fail "ScreenSave_Data is '$data', not a crypt hash"
grep -q "$PASSWORD" "$PLONKADE_HIVE" && fail "the password is stored in the clear"

start saver "$PLONKADE" /s
saver_pid=$last_pid
wait_window 15 "Screen Saver"
sleep 1

# ask: a key press brings up the password dialog over the court.
ask() {
    local known
    known="$(top_windows)"
    xdotool key space
    wait_new_top_window 5 "$known"
    log "password dialog $win"
    sleep 0.5
}
answer() {
    xdotool type --delay 40 "$1"
    xdotool key Return
}

ask
shot_until 20 asked -root -- --find-rect --min-rect 100x50 --nonblack all --min-fraction 0.03
expect_identity "$win" "the password dialog"
answer "not-it"
# A wrong one is answered after the failure delay (2 s): the dialog stays,
# greyed, while the court goes on behind it, and Esc does not end it.
sleep 0.7
xdotool key Escape
sleep 0.3
xwininfo -id "$win" 2>/dev/null | grep -q IsViewable || fail "a wrong password was answered at once"
shot holding -root -- --find-rect --min-rect 100x50 --nonblack all --min-fraction 0.03
wait_until 5 bash -c "! xwininfo -id $win 2>/dev/null | grep -q IsViewable" || fail "the password dialog stayed after an answer"
sleep 1
alive "$saver_pid" || fail "the saver closed on a wrong password"
shot after-wrong -root -- --nonblack all --min-fraction 0.03

sleep 0.5
ask
answer "$PASSWORD"
exits_within 5 "$saver_pid"
(( exit_code == 0 )) || fail "the saver exited with $exit_code after the right password"
