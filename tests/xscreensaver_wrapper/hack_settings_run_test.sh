#!/usr/bin/env bash
# The hack's settings options reach the saver and change what it draws, for
# that run only. Each run is the real saver on the offscreen display, ended
# after a fixed number of frames; the simulation starts from the same seed
# every time, so a run's last picture depends on its settings alone.
# usage: hack_settings_run_test.sh WRAPPER PLONKADE SHOTCHECK
set -uo pipefail
wrapper="$1"
saver="$2"
shotcheck="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/plonkade-hackrun-XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

export PLONKADE_BIN="$saver" PLONKADE_HIVE="$work/hive/user.reg" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
export PLONKADE_DISPLAY=offscreen:640x360x32 PLONKADE_CLOSE_AFTER=30
unset XSCREENSAVER_WINDOW DISPLAY PLONKADE_FAMILY PLONKADE_CAPTURE_EVERY PLONKADE_REFRESH PLONKADE_GL
mkdir -p "$work/hive" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The stored settings: desktop mode, software only, 7 balls, static view.
cat > "$PLONKADE_HIVE" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Control Panel\Desktop\ScreenSaver.Quib]
"Options"=hex:00,00,00,00,00,00,00,00,00,00,80,3f,07,00,00,00,01,00,00,00
REG
cp "$PLONKADE_HIVE" "$work/stored.reg"

# run NAME ARGS...: one bounded run of the hack; its picture is NAME.png,
# its standard error NAME.err.
run() {
    local name="$1"; shift
    PLONKADE_CAPTURE="$work/$name.png" timeout 120 "$wrapper" "$@" 2>"$work/$name.err"
    local status=$?
    (( status == 0 )) || fail "$name: the hack exited $status: $(cat "$work/$name.err")"
    [[ -f "$work/$name.png" ]] || fail "$name: no picture"
}
# check NAME SHOTCHECK-ARGS...
check() {
    local name="$1"; shift
    "$shotcheck" "$work/$name.png" "$@" >/dev/null 2>"$work/check.err" || fail "$name: $(cat "$work/check.err")"
}

run stored
check stored --nonblack all --min-fraction 0.001
run no-balls --balls 0
check no-balls --nonblack all --min-fraction 0 --max-fraction 0
run many-balls --balls 500
check many-balls --nonblack all --min-fraction 0.05
check many-balls --changed-from "$work/stored.png" --min-changed 0.05

# The view: static is the stored one, panning another camera.
run static --balls 500 --view static
"$shotcheck" "$work/static.png" --changed-from "$work/many-balls.png" --min-changed 0.0001 >/dev/null 2>&1 &&
    fail "--view static, the stored view, drew another picture"
run panning --balls 500 --view=panning
check panning --changed-from "$work/many-balls.png" --min-changed 0.05

# The mode: 640 x 480 is scaled to the screen's height with black bars at
# the sides; the desktop's own mode draws there.
run mode-640 --balls 500 --mode 640x480
check mode-640 --nonblack 80,0,480,360 --min-fraction 0.05
check mode-640 --nonblack 0,0,80,360 --max-fraction 0 --min-fraction 0
check mode-640 --nonblack 560,0,80,360 --max-fraction 0 --min-fraction 0
check many-balls --nonblack 560,0,80,360 --min-fraction 0.001

# The device, as the run names it with PLONKADE_GL set (on: this
# machine's software GL counts).
PLONKADE_GL=on run device-stored --balls 3
grep -q 'Direct3D device: software rasteriser' "$work/device-stored.err" ||
    fail "the stored software device was not used: $(cat "$work/device-stored.err")"
PLONKADE_GL=on run device-hardware --balls 3 --device hardware
grep -q 'Direct3D device: hardware' "$work/device-hardware.err" ||
    fail "--device hardware did not draw with the hardware device: $(cat "$work/device-hardware.err")"

# Bad values: one line, exit code 2, no saver run.
for bad in "--balls 501" "--balls -1" "--view sideways" "--device gpu" "--mode 800x600"; do
    # shellcheck disable=SC2086
    PLONKADE_CAPTURE="$work/bad.png" timeout 10 "$wrapper" $bad 2>"$work/bad.err"
    status=$?
    (( status == 2 )) || fail "$bad: exit $status, want 2"
    [[ "$(grep -c '' "$work/bad.err")" == 1 && "$(cat "$work/bad.err")" == plonkade-xscreensaver:\ bad* ]] ||
        fail "$bad: said '$(cat "$work/bad.err")', want one line"
    [[ -e "$work/bad.png" ]] && fail "$bad: the saver ran"
done

# For that run only: the stored settings are as they were, and no copy is left.
cmp -s "$PLONKADE_HIVE" "$work/stored.reg" || fail "the stored settings changed: $(cat "$PLONKADE_HIVE")"
[[ -z "$(ls -A "$XDG_RUNTIME_DIR")" ]] || fail "a run left $(ls -A "$XDG_RUNTIME_DIR") in XDG_RUNTIME_DIR"

(( failures == 0 )) || exit 1
echo "hack settings runs: ok"
