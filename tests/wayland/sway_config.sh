#!/usr/bin/env bash
# "plonkade /c" on sway: the dialog is an xdg_toplevel of app id plonkade,
# its fixed size kept (sway floats it), its controls drawn; Enter ends it
# with 1 and the record saved, Escape with 2 and the hive as it was.
source "$(dirname "$0")/lib.sh"
start_sway 1280x720
readonly TITLE="Direct3D Screen Saver Configuration"

dialog_shown() { swaymsg -t get_tree | grep -q "\"name\": \"$TITLE\""; }
open_config() {
    start "$1" "$PLONKADE" /c
    dialog_pid=$last_pid
    wait_until 15 dialog_shown || fail "no dialog named \"$TITLE\" in sway's tree (see $1.log)"
    sleep 0.5
}

[[ ! -e "$PLONKADE_HIVE" ]] || fail "the hive exists before the test"
open_config config
shot_until 15 dialog -- --find-rect --min-rect 300x200
check dialog --find-rect FFFFFF --min-rect 20x8 --min-fill 0.5
swaymsg -t get_tree > "$work/tree.json"
grep -q '"floating": "user_on"\|"type": "floating_con"' "$work/tree.json" || fail "sway did not float the fixed-size dialog"
keys Return
exits_within 10 "$dialog_pid"
(( exit_code == 1 )) || fail "Enter ended the dialog with $exit_code, want 1"
got="$(hive_binary "$OPTIONS_KEY" Options)"
[[ "$got" == "$(options_bytes 50)" ]] || fail "Options after Enter is '$got', want $(options_bytes 50)"
log "Options: $got"
cp "$PLONKADE_HIVE" "$work/after-ok.reg"

open_config cancel
keys Tab Escape
exits_within 10 "$dialog_pid"
(( exit_code == 2 )) || fail "Escape ended the dialog with $exit_code, want 2"
cmp -s "$PLONKADE_HIVE" "$work/after-ok.reg" || fail "Escape changed the hive"
