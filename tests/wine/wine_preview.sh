#!/usr/bin/env bash
# The preview in a real host window under Wine, and what the 9x family's
# own commands (the password change, a run with a password) do there; one
# private prefix for all of it.
#
# usage: wine_preview.sh BUILD_WINDOWS SHOTCHECK ARTIFACTS
# (BUILD_WINDOWS is scripts/build-windows.sh's folder: plonkade.scr and the
# suite's preview_host.exe.)
#
# The host (programs/preview_host.cpp) checks from its side that the
# saver's child fills its client area; Wine's display shows nothing of
# what a child of another process draws, so no picture is judged here.
E2E_LIMIT="${E2E_LIMIT:-240}"
build="$1"
source "$(dirname "$0")/../e2e/lib.sh" "$build/plonkade.scr" "$2" none "$3"
[[ -f "$PLONKADE" && -f "$build/tests/wine/programs/preview_host.exe" ]] ||
    fail "no Windows program or preview host in $build (scripts/build-windows.sh builds them)"
source "$(dirname "$0")/prefix.sh"
scr="$(winpath "$PLONKADE")"
host="$(winpath "$build/tests/wine/programs/preview_host.exe")"

# --- The host destroys its window: the preview ends with 0. ---
start host-destroy wine "$host" "$scr" destroy
exits_within 60 "$last_pid"
(( exit_code == 0 )) || fail "preview host: $(grep FAIL "$work/host-destroy.log")"
log "$(grep '^child' "$work/host-destroy.log" | tr -d '\r'); $(grep '^saver exit' "$work/host-destroy.log" | tr -d '\r')"
wait_until 10 none_running 'plonkade\.scr' || fail "a plonkade.scr process is left after its host's window went"

# --- The host process is killed: the preview ends within a few seconds. ---
start host-kill wine "$host" "$scr" kill
host_pid=$last_pid
wait_until 60 grep -q '^ready' "$work/host-kill.log" ||
    fail "preview host not ready: $(grep FAIL "$work/host-kill.log" || echo 'no answer in 60 s')"
none_running 'plonkade\.scr' && fail "no saver runs in the host"
disown "$host_pid"  # its end by SIGKILL is the point, not news
for p in $(pgrep -f 'preview_host\.exe'); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && kill -KILL "$p"
done
wait_until 10 gone "$host_pid" || fail "the preview host outlived SIGKILL"
wait_until 10 none_running 'plonkade\.scr' || fail "the preview still runs 10 s after its host process was killed"
log "the preview ended after its host process was killed"

# --- The 9x family, as Wine emulates it for this program. ---
# Wine's MPR.DLL has only a stub of the password change, and Wine has no
# PASSWORD.CPL: /a ends with 0 and shows nothing, and a run with a password
# set closes on a key without asking. Pinned, so that a change is seen.
wine reg add 'HKCU\Software\Wine\AppDefaults\plonkade.scr' /v Version /d win98 /f >/dev/null 2>&1 ||
    fail "the 9x emulation could not be set"
before="$(top_windows | sort)"
start change-password wine "$scr" /a
exits_within 20 "$last_pid"
(( exit_code == 0 )) || fail "/a on the 9x family exited with $exit_code, want 0 (255 would mean the NT family)"
[[ "$(top_windows | sort)" == "$before" ]] || fail "/a on the 9x family left a window"
log "9x /a: ends with 0 and shows nothing"

wine reg add 'HKCU\Control Panel\Desktop' /v ScreenSaveUsePassword /t REG_DWORD /d 1 /f >/dev/null 2>&1 ||
    fail "the password setting could not be set"
start password-saver wine "$scr" /s
saver_pid=$last_pid
wait_window 30 "Screen Saver"
saver_window=$win
xdotool key space
exits_within 15 "$saver_pid"
(( exit_code == 0 )) || fail "the 9x /s with a password exited with $exit_code after a key press, want 0"
[[ -z "$(windows_named "Screen Saver")" ]] || fail "the saver window $saver_window is still there"
log "9x /s with a password set: a key closes it with 0, no password asked for"
