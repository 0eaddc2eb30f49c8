#!/usr/bin/env bash
# "plonkade /c": the configuration dialog appears, is driven like a person
# would (click into the ball count, type, Enter), and OK writes the settings
# record into the hive; Esc leaves the hive as it was; a dialog opened again
# shows what was saved, so OK without a change stores the same record. The
# dialog's window says whose it is, with its title as the resource gives it.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/identity.sh"
start_xvfb

# set_ball_count TEXT SHOTNAME: clicks the edit field (the dialog's largest
# solid white area) and replaces its text.
set_ball_count() {
    shot "$2" -id "$win" -- --find-rect --min-rect 200x150
    check "$2" --find-rect FFFFFF --min-rect 20x8 --min-fill 0.5
    read -r ex ey ew eh < <(found_rect)
    [[ -n "${ex:-}" ]] || fail "no edit field found in the dialog"
    xdotool mousemove --window "$win" $(( ex + ew / 2 )) $(( ey + eh / 2 )) click 1
    sleep 0.2
    xdotool key End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
    xdotool type --delay 40 "$1"
    sleep 0.2
}

[[ ! -e "$PLONKADE_HIVE" ]] || fail "the hive exists before the test"

open_dialog
expect_identity "$win" "the configuration dialog"
set_ball_count 123 dialog
xdotool key Return
exits_within 10 "$dialog_pid"
(( exit_code == 1 )) || fail "OK ended the dialog with $exit_code, want 1"
got="$(hive_binary "$OPTIONS_KEY" Options)"
[[ "$got" == "$(options_bytes 123)" ]] || fail "Options after OK is '$got', want $(options_bytes 123)"
log "Options: $got"
cp "$PLONKADE_HIVE" "$work/after-ok.reg"

open_dialog
set_ball_count 77 dialog-cancel
xdotool key Escape
exits_within 10 "$dialog_pid"
(( exit_code == 2 )) || fail "Esc ended the dialog with $exit_code, want 2"
cmp -s "$PLONKADE_HIVE" "$work/after-ok.reg" || fail "Cancel changed the hive"

open_dialog
xdotool mousemove --window "$win" 5 5
xdotool key Return
exits_within 10 "$dialog_pid"
(( exit_code == 1 )) || fail "OK ended the dialog with $exit_code, want 1"
got="$(hive_binary "$OPTIONS_KEY" Options)"
[[ "$got" == "$(options_bytes 123)" ]] || fail "reopened dialog saved '$got', want $(options_bytes 123)"

# Another process holds the hive's lock: OK waits a bounded time, the save
# fails with one line saying why, and the dialog still ends as OK does.
cp "$PLONKADE_HIVE" "$work/before-locked.reg"
start holder flock "$PLONKADE_HIVE.lock" sleep 60
wait_until 5 bash -c "! flock -n '$PLONKADE_HIVE.lock' true" || fail "the lock holder did not take the lock"
open_dialog
set_ball_count 55 dialog-locked
xdotool key Return
exits_within 15 "$dialog_pid"
(( exit_code == 1 )) || fail "OK on a locked hive ended the dialog with $exit_code, want 1"
said="$(cat "$work/config.log")"
[[ "$(grep -c . <<< "$said")" == 1 ]] || fail "want one line on a failed save, got: $said"
[[ "$said" == *"$PLONKADE_HIVE: the change is not saved: another process has held its lock"* ]] ||
    fail "the failed save is not explained: $said"
cmp -s "$PLONKADE_HIVE" "$work/before-locked.reg" || fail "a failed save changed the hive"
log "locked hive: $said"
