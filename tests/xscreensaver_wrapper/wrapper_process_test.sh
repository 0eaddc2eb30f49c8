#!/usr/bin/env bash
# The wrapper as a process: what it runs, the exit codes it passes on, and
# that SIGTERM (XScreenSaver's way of ending a hack) ends the saver too.
# usage: wrapper_process_test.sh WRAPPER FAKE_PLONKADE
set -uo pipefail
wrapper="$1"
fake="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/plonkade-wrapper-XXXXXX")"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

export FAKE_PLONKADE_LOG="$work/log"
export PLONKADE_BIN="$fake"
unset XSCREENSAVER_WINDOW FAKE_PLONKADE_MODE

alive() { kill -0 "$1" 2>/dev/null && [[ "$(ps -o stat= -p "$1" 2>/dev/null)" != Z* ]]; }
wait_for_log() {
    for _ in $(seq 100); do [[ -s "$FAKE_PLONKADE_LOG" ]] && return 0; sleep 0.02; done
    return 1
}
# Lines 2.. of the log: the arguments the saver got.
saver_args() { tail -n +2 "$FAKE_PLONKADE_LOG" | paste -sd' '; }

# Starts the wrapper in the background with the given environment and
# arguments; sets wrapper_pid and saver_pid.
start() {
    rm -f "$FAKE_PLONKADE_LOG"
    env "$@" &
    wrapper_pid=$!
    pids+=("$wrapper_pid")
    if ! wait_for_log; then fail "saver never started for: $*"; saver_pid=""; return 1; fi
    saver_pid="$(head -n1 "$FAKE_PLONKADE_LOG")"
    pids+=("$saver_pid")
}
# Waits at most $2 seconds for pid $1 (a child of this shell); sets code.
finish() {
    local pid="$1" limit="$2" t=0
    while alive "$pid" && (( t < limit * 50 )); do sleep 0.02; t=$((t + 1)); done
    if alive "$pid"; then code=timeout; return; fi
    wait "$pid"; code=$?
}

# What the saver is asked to do.
while IFS='|' read -r envs args expect; do
    # shellcheck disable=SC2086
    start $envs "$wrapper" $args || continue
    got="$(saver_args)"
    [[ "$got" == "$expect" ]] || fail "[$envs] $args: saver got '$got', want '$expect'"
    kill -TERM "$wrapper_pid"
    finish "$wrapper_pid" 3
    [[ "$code" == 0 ]] || fail "[$envs] $args: SIGTERM gave exit '$code', want 0"
    alive "$saver_pid" && fail "[$envs] $args: saver $saver_pid still running after SIGTERM"
done <<'CASES'
XSCREENSAVER_WINDOW=0x400008|--root|/p 4194312
XSCREENSAVER_WINDOW=0x400008|-window-id 99|/p 4194312
X=1|-window-id 0x1e00004|/p 31457284
X=1|-window-id 31457284|/p 31457284
X=1|--root|/s
X=1||/s
CASES

# XScreenSaver's window is an X window, so the saver draws through X even in
# a Wayland session (whose WAYLAND_DISPLAY would pick the native backend);
# a display asked for by name stays.
while IFS='|' read -r envs expect; do
    # shellcheck disable=SC2086
    start $envs XSCREENSAVER_WINDOW=0x400008 "$wrapper" --root || continue
    got="$(cat "$FAKE_PLONKADE_LOG.display")"
    [[ "$got" == "$expect" ]] || fail "[$envs]: the saver got PLONKADE_DISPLAY '$got', want '$expect'"
    kill -TERM "$wrapper_pid"
    finish "$wrapper_pid" 3
done <<'CASES'
WAYLAND_DISPLAY=wayland-0|x11
WAYLAND_DISPLAY=wayland-0 PLONKADE_DISPLAY=offscreen|offscreen
CASES

# Exit codes of a saver that ends by itself are passed on.
for code in 0 1 2 255; do
    FAKE_PLONKADE_MODE="exit:$code" "$wrapper" -root; got=$?
    [[ "$got" == "$code" ]] || fail "saver exit $code came back as $got"
done

# A saver that ignores SIGTERM is killed after the grace period; still exit 0.
start FAKE_PLONKADE_MODE=stubborn "$wrapper" -root && {
    kill -TERM "$wrapper_pid"
    finish "$wrapper_pid" 5
    [[ "$code" == 0 ]] || fail "stubborn saver: exit '$code', want 0"
    alive "$saver_pid" && fail "stubborn saver $saver_pid survived"
}

# SIGINT is forwarded like SIGTERM (start() runs through env, which execs).
start X=1 "$wrapper" -root && {
    kill -INT "$wrapper_pid"
    finish "$wrapper_pid" 3
    [[ "$code" == 0 ]] || fail "SIGINT: exit '$code', want 0"
    alive "$saver_pid" && fail "SIGINT: saver survived"
}

# A wrapper killed outright takes the saver with it.
start X=1 "$wrapper" -root && {
    kill -KILL "$wrapper_pid"
    wait "$wrapper_pid" 2>/dev/null
    sleep 0.3
    alive "$saver_pid" && fail "saver $saver_pid outlived a killed wrapper"
}

# A saver that dies on a signal of its own is reported, not hidden.
start X=1 "$wrapper" -root && {
    kill -USR1 "$saver_pid"
    finish "$wrapper_pid" 3
    [[ "$code" == 138 ]] || fail "saver killed by SIGUSR1: exit '$code', want 138"
}

# Bad input: a clear message, exit 2, and no saver started.
for args in "-window-id" "-window-id 0" "-window-id 0xZ" "--speed 3"; do
    rm -f "$FAKE_PLONKADE_LOG"
    # shellcheck disable=SC2086
    msg="$("$wrapper" $args 2>&1 >/dev/null)"; code=$?
    [[ "$code" == 2 ]] || fail "'$args': exit $code, want 2"
    [[ "$msg" == plonkade-xscreensaver:* ]] || fail "'$args': message '$msg'"
    [[ -e "$FAKE_PLONKADE_LOG" ]] && fail "'$args' started the saver"
done
msg="$(XSCREENSAVER_WINDOW=nonsense "$wrapper" -root 2>&1)"; code=$?
[[ "$code" == 2 && "$msg" == *XSCREENSAVER_WINDOW* ]] || fail "bad XSCREENSAVER_WINDOW: $code '$msg'"

# A saver that cannot be run is named in the error.
msg="$(PLONKADE_BIN="$work/no-such-saver" "$wrapper" -root 2>&1)"; code=$?
[[ "$code" == 1 && "$msg" == *no-such-saver* ]] || fail "missing saver: $code '$msg'"

# Without PLONKADE_BIN the saver is found next to the wrapper.
mkdir -p "$work/bin"
cp "$wrapper" "$work/bin/plonkade-xscreensaver"
cp "$fake" "$work/bin/plonkade"
rm -f "$FAKE_PLONKADE_LOG"
env -u PLONKADE_BIN FAKE_PLONKADE_MODE=exit:0 "$work/bin/plonkade-xscreensaver" -window-id 7 || fail "next-to-itself run failed"
[[ "$(saver_args)" == "/p 7" ]] || fail "next-to-itself: saver got '$(saver_args)'"

# --help goes to standard output and exits 0.
"$wrapper" --help | grep -q -- '--window-id' || fail "--help does not describe --window-id"

# --install-xscreensaver edits $HOME/.xscreensaver.
mkdir -p "$work/home"
printf 'mode: one\nselected: 0\nprograms: \\\n\t\tmaze -root \\n\\\n\t\tdeco -root \\n\n' > "$work/home/.xscreensaver"
HOME="$work/home" "$wrapper" --install-xscreensaver >/dev/null || fail "--install-xscreensaver failed"
grep -q 'GL: "Plonkade"[[:blank:]]*plonkade-xscreensaver --root' "$work/home/.xscreensaver" || fail "--install-xscreensaver added nothing"
grep -q 'deco -root \\n\\$' "$work/home/.xscreensaver" || fail "--install-xscreensaver broke the list's last line"
HOME="$work/home" "$wrapper" --install-xscreensaver | grep -q already || fail "second install not reported as present"
[[ "$(grep -c plonkade-xscreensaver "$work/home/.xscreensaver")" == 1 ]] || fail "second install added a duplicate"

if (( failures )); then echo "$failures failure(s)"; exit 1; fi
echo "all wrapper process checks passed"
