#!/usr/bin/env bash
# The 9x family's password on sway: set with "plonkade /a" (typed twice in
# the change dialog); then a key press over the running court brings up
# the password dialog over the full-screen surface, a wrong password leaves
# the saver running, the right one closes it with 0.
source "$(dirname "$0")/lib.sh"
start_sway 1280x720
export PLONKADE_FAMILY=9x
readonly PASSWORD="sesame42"

views() { swaymsg -t get_tree | grep -c '"app_id": "plonkade"'; }
has_views() { (( $(views) == $1 )); }

start change "$PLONKADE" /a
change_pid=$last_pid
wait_until 15 has_views 1 || fail "no password change dialog (see change.log)"
sleep 0.5
shot change-dialog -- --find-rect --min-rect 100x50
wtype "$PASSWORD"; keys Tab; wtype "$PASSWORD"; keys Return
exits_within 10 "$change_pid"
(( exit_code == 0 )) || fail "/a exited with $exit_code, want 0"
use="$(hive_value "$DESKTOP_KEY" ScreenSaveUsePassword)"
[[ "${use,,}" == "dword:00000001" ]] || fail "ScreenSaveUsePassword is '$use', want dword:00000001"

start saver "$PLONKADE" /s
saver_pid=$last_pid
wait_until 15 saver_shown || fail "no saver surface"
court_lit_and_moving court -- all --max-fraction 0.9

ask() {
    keys space
    wait_until 5 has_views 2 || fail "no password dialog after a key press"
    sleep 0.5
}
ask
shot_until 10 asked -- --find-rect --min-rect 100x50 --nonblack all --min-fraction 0.03
wtype "not-it"; keys Return
wait_until 10 has_views 1 || fail "the password dialog stayed after a wrong answer"
sleep 1
alive "$saver_pid" || fail "the saver closed on a wrong password"
shot after-wrong -- --nonblack all --min-fraction 0.03 --max-fraction 0.9

ask
wtype "$PASSWORD"; keys Return
exits_within 10 "$saver_pid"
(( exit_code == 0 )) || fail "the saver exited with $exit_code after the right password"
