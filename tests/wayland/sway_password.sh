#!/usr/bin/env bash
# The 9x family's password on sway: set with "plonkade /a" (typed twice in
# the change dialog); then a key press over the running court brings up
# the password dialog over the full-screen surface (a layer surface above
# the court's, which goes down to the top layer meanwhile, the dialog taking
# the keyboard), a wrong password leaves
# the saver running, the right one closes it with 0.
source "$(dirname "$0")/lib.sh"
start_sway 1280x720
export PLONKADE_FAMILY=9x
readonly PASSWORD="sesame42"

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

# The dialog is a layer surface above the court's (no view either): it is
# seen in the screenshots, a dialog's face over the lit court.
ask() {
    keys space
    shot_until 10 "$1" -- --find-rect --min-rect 100x50 --nonblack all --min-fraction 0.03
    sleep 0.5
}
ask asked
(( $(views) == 0 )) || fail "the saver or its dialog is a view in sway's tree"
wtype "not-it"; keys Return
dialog_gone() {
    capture_shot "$ARTIFACTS/after-wrong.png" &&
        ! "$SHOTCHECK" "$ARTIFACTS/after-wrong.png" --find-rect --min-rect 100x50 >/dev/null 2>&1
}
wait_until 10 dialog_gone || fail "the password dialog stayed after a wrong answer"
check after-wrong --nonblack all --min-fraction 0.03 --max-fraction 0.9
sleep 1
alive "$saver_pid" || fail "the saver closed on a wrong password"

ask asked-again
wtype "$PASSWORD"; keys Return
exits_within 10 "$saver_pid"
(( exit_code == 0 )) || fail "the saver exited with $exit_code after the right password"
