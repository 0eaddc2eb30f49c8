#!/usr/bin/env bash
# usage: odd_starts_test.sh PLONKADE
#
# Each odd start of the real program ends by itself within a bound, with
# its exit code and one clear line (or none when nothing went wrong).
set -uo pipefail
saver="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/plonkade-odd-XXXXXX")"
trap 'rm -rf "$work"' EXIT
export PLONKADE_HIVE="$work/user.reg" XDG_CONFIG_HOME="$work/config"
unset DISPLAY PLONKADE_DISPLAY PLONKADE_FAMILY PLONKADE_CAPTURE PLONKADE_CAPTURE_EVERY PLONKADE_CLOSE_AFTER
unset PLONKADE_REFRESH
# The starts are judged on the software device; with PLONKADE_GL set the
# device names itself in a line of its own, which is not counted.
export PLONKADE_GL=off
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# expect CODE LINES PATTERN COMMAND...: COMMAND ends within 10 s with CODE,
# and its standard error is LINES lines matching PATTERN.
expect() {
    local code="$1" lines="$2" pattern="$3"
    shift 3
    local said status
    said="$(timeout 10 "$@" 2>&1 >/dev/null)"
    status=$?
    said="$(grep -v '^plonkade: Direct3D device: ' <<<"$said")"
    local what="$* -> $status: '$said'"
    [[ $status == "$code" ]] || fail "$what: want exit code $code"
    [[ "$(printf '%s' "$said" | grep -c '')" == "$lines" ]] || fail "$what: want $lines lines"
    [[ "$said" =~ $pattern ]] || fail "$what: want /$pattern/"
}

headless='there is no X display .*PLONKADE_DISPLAY=offscreen'
expect 255 1 "$headless" "$saver" /s
expect 255 1 "$headless" "$saver" /c
expect 255 1 "$headless" "$saver"
expect 255 2 "$headless" "$saver" /p 123  # and the preview's own reason

expect 0 0 '' env PLONKADE_DISPLAY=offscreen:800x600x8 PLONKADE_CLOSE_AFTER=5 "$saver" /s
expect 255 1 '24-bit' env PLONKADE_DISPLAY=offscreen:800x600x24 "$saver" /s
expect 255 1 'not a screen size' env PLONKADE_DISPLAY=offscreen:4294967936x4294967776x4294967312 "$saver" /s
expect 0 1 'PLONKADE_CLOSE_AFTER must be' \
    env PLONKADE_DISPLAY=offscreen PLONKADE_CLOSE_AFTER=99999999999999999999 PLONKADE_REFRESH=60 timeout --preserve-status -s INT 3 "$saver" /s

# --help and --version need no display and say nothing on standard error;
# a command that only looks like them is still refused as before.
expect 0 0 '' "$saver" --help
expect 0 0 '' "$saver" -h
expect 0 0 '' "$saver" --version
[[ "$("$saver" --version)" =~ ^plonkade\ [0-9]+(\.[0-9]+)+$ ]] || fail "--version said '$("$saver" --version)'"
[[ "$("$saver" --help)" == "usage: plonkade "* ]] || fail "--help does not start with the usage"
expect 255 1 '"--helpx" is not a screen-saver command' env PLONKADE_DISPLAY=offscreen "$saver" --helpx
expect 255 1 '"-H" is not a screen-saver command' env PLONKADE_DISPLAY=offscreen "$saver" -H

# A value holding a control character is quoted on one line, escaped; a
# size left out after the colon is refused.
expect 255 1 "'offscreen:' is not a screen size" env PLONKADE_DISPLAY=offscreen: "$saver" /s
expect 255 1 "'offscreen:64\\\\nx48'" env PLONKADE_DISPLAY=$'offscreen:64\nx48' "$saver" /s
expect 0 1 "not '9x\\\\nnt'; running as nt" env PLONKADE_DISPLAY=offscreen PLONKADE_FAMILY=$'9x\nnt' PLONKADE_CLOSE_AFTER=5 "$saver" /s
expect 0 1 "not '6\\\\n0'" env PLONKADE_DISPLAY=offscreen PLONKADE_REFRESH=$'6\n0' PLONKADE_CLOSE_AFTER=5 "$saver" /s
expect 0 1 "not '5\\\\n'" \
    env PLONKADE_DISPLAY=offscreen PLONKADE_CLOSE_AFTER=$'5\n' PLONKADE_REFRESH=60 timeout --preserve-status -s INT 3 "$saver" /s

# A FIFO named as the capture is refused at the run's end, not waited on.
mkfifo "$work/fifo.png"
expect 0 1 'cannot write the capture .*fifo.png: it is a FIFO, not a regular file' \
    env PLONKADE_DISPLAY=offscreen PLONKADE_CAPTURE="$work/fifo.png" PLONKADE_CLOSE_AFTER=5 "$saver" /s

odd="$work/a \"b"
mkdir -p "$odd"
ln -s "$saver" "$odd/plonkade"
expect 0 0 '' env PLONKADE_DISPLAY=offscreen PLONKADE_CLOSE_AFTER=5 "$odd/plonkade" /s

# A 9x password that the offscreen display cannot ask for, in the file as
# the saver writes it and as the registry editor exports it today (UTF-16LE
# with a byte-order mark and the version 5 header).
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"ScreenSaveUsePassword"=dword:00000001\n' >"$work/user.reg"
export PLONKADE_FAMILY=9x PLONKADE_DISPLAY=offscreen
expect 255 1 "PLONKADE_CLOSE_AFTER's key" env PLONKADE_CLOSE_AFTER=5 "$saver" /s
{
    printf '\xff\xfe'
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"ScreenSaveUsePassword"=dword:00000001\r\n' |
        iconv -f UTF-8 -t UTF-16LE
} >"$work/export.reg"
expect 255 1 "PLONKADE_CLOSE_AFTER's key" env PLONKADE_HIVE="$work/export.reg" PLONKADE_CLOSE_AFTER=5 "$saver" /s
"$saver" /s 2>"$work/said" &
pid=$!
sleep 1
kill -TERM "$pid"
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { fail "a password run still there 5 s after SIGTERM"; kill -KILL "$pid"; }
wait "$pid"
status=$?
[[ $status == 143 ]] || fail "a password run ended with $status on SIGTERM, want 143"
grep -q 'ending on signal 15' "$work/said" || fail "a password run said '$(cat "$work/said")' on SIGTERM"

exit $failed
