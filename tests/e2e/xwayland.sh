#!/usr/bin/env bash
# The saver on a Wayland desktop through Xwayland: a private sway (headless
# backend, pixman renderer, two outputs) with an X program (an xterm)
# focused, as an unprivileged user in a runtime folder of its own.
# "plonkade /s" stays up, draws the court on the first output and covers
# the other, and a key typed through the compositor (wtype) closes it with
# 0; a new program's window taking the focus closes it with 0 too; the
# XScreenSaver hack runs the same way; a 9x password set with /a is asked
# for and lets the saver close; a preview draws inside another program's
# window until that goes away.
#
# Xwayland's window manager puts the focus back where the compositor had it
# whenever the saver focuses its own window; the saver must not take that
# for another program taking the focus. Screenshots are the compositor's
# (grim), so they show what a person sees.
source "$(dirname "$0")/lib.sh"
for tool in sway swaymsg Xwayland grim wtype xterm setpriv; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done

# One line, and nothing from the clean-up after it.
skip() {
    echo "[$E2E_NAME] SKIP: $*"
    exec >/dev/null
    exit 77
}

# The compositor and every client run as one user: nobody when the test
# runs as root (as CI does), else the user running it.
if (( EUID == 0 )); then
    owner=nobody
    run_as=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
else
    owner="$(id -un)"
    run_as=()
fi
home="$work/home"
mkdir -p "$home/run" "$home/shots" "$home/config"
chown -R "$owner" "$home"
chmod 700 "$home/run"
export PLONKADE_HIVE="$home/config/user.reg"
wayland="" x_display="" swaysock=""
as_user() {
    "${run_as[@]}" env -i PATH="$PATH" HOME="$home" LANG=C.UTF-8 XDG_RUNTIME_DIR="$home/run" \
        WAYLAND_DISPLAY="$wayland" SWAYSOCK="$swaysock" DISPLAY="$x_display" \
        PLONKADE_DISPLAY=x11 PLONKADE_HIVE="$PLONKADE_HIVE" XDG_CONFIG_HOME="$home/config" \
        PLONKADE_BIN="$PLONKADE" ${PLONKADE_FAMILY:+PLONKADE_FAMILY="$PLONKADE_FAMILY"} "$@"
}
# A build folder that the user may not read (a clone in root's home) is
# run from copies; the programs need nothing beside them.
if ! as_user test -x "$PLONKADE" -a -x "$WRAPPER"; then
    mkdir -p "$work/bin"
    cp "$PLONKADE" "$work/bin/plonkade" && cp "$WRAPPER" "$work/bin/plonkade-xscreensaver" ||
        fail "cannot copy the programs for $owner"
    chmod 755 "$work/bin" "$work/bin"/*
    PLONKADE="$work/bin/plonkade" WRAPPER="$work/bin/plonkade-xscreensaver"
    log "$owner cannot read the build folder: running copies of the programs"
fi

# sway tells its clients' environment (its sockets and Xwayland's display)
# through a program it starts.
cat > "$home/tell-env" <<'TELL'
#!/bin/sh
printf '%s %s %s\n' "$WAYLAND_DISPLAY" "$DISPLAY" "$SWAYSOCK" > "$HOME/env.new" && mv "$HOME/env.new" "$HOME/env"
TELL
cat > "$home/sway.conf" <<CONF
xwayland enable
output * bg #204060 solid_color
output HEADLESS-1 mode 1280x720 position 0 0
exec $home/tell-env
CONF
chmod 755 "$home/tell-env"
chmod 644 "$home/sway.conf"
chown "$owner" "$home/tell-env" "$home/sway.conf"
"${run_as[@]}" env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home/run" WLR_BACKENDS=headless \
    WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$home/sway.conf" >"$work/sway.log" 2>&1 &
started+=("$!")
wait_until 20 test -s "$home/env" || skip "sway did not start (see sway.log)"
read -r wayland x_display swaysock < "$home/env"
# Xwayland starts on the first X client.
wait_until 20 as_user xdpyinfo || skip "Xwayland on $x_display did not start under sway (see sway.log)"
log "sway on $wayland, Xwayland on $x_display"

# A second output to the right of the first, seen by Xwayland as a monitor.
as_user swaymsg create_output >/dev/null || fail "swaymsg create_output failed"
as_user swaymsg output HEADLESS-2 mode 1280x720 position 1280 0 >/dev/null
two_monitors() { as_user xrandr --listmonitors | grep -q '^Monitors: 2'; }
wait_until 10 two_monitors || fail "Xwayland does not show two monitors"

# A window of another X program, focused by the compositor.
as_user swaymsg focus output HEADLESS-1 >/dev/null
start xterm as_user xterm -bg '#806020' -title other-program
x_window() { as_user xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
has_window() { [[ -n "$(x_window "$1")" ]]; }
wait_until 15 has_window other-program || fail "the xterm did not appear (see xterm.log)"
xterm_win="$(x_window other-program)"
focused() { [[ "$(as_user xdotool getwindowfocus 2>/dev/null)" == "$1" ]]; }
wait_until 10 focused "$xterm_win" || fail "the compositor did not focus the xterm"

# Screenshots are the compositor's (grim), as a person sees the desktop.
capture_shot() {
    local out="$1"; shift
    rm -f "$home/shots/shot.png"
    as_user grim "$@" "$home/shots/shot.png" && cp "$home/shots/shot.png" "$out"
}
readonly LEFT="0,0,1280,720" RIGHT="1280,0,1280,720"

# type_keys WTYPE-ARGS...: types through the compositor. Each wtype is a
# new keyboard, whose first keys are lost while Xwayland takes it up (a
# person's keyboard is there all along): it waits half a second first.
type_keys() { as_user wtype -s 500 "$@" 2>>"$work/wtype.log"; }

# press_until_gone PID: a key until the process ends (one more after two
# seconds, for a key lost all the same); sets exit_code.
press_until_gone() {
    local pid="$1" keys
    for keys in $(seq 5); do
        type_keys -k space
        wait_until 2 gone "$pid" && break
    done
    exits_within 1 "$pid"
    log "closed after $keys key(s)"
}

# run_up NAME COMMAND...: starts a full-screen run and checks that it stays
# up and draws the court, moving, on the first output and black on the
# second; sets run_pid.
run_up() {
    local name="$1"; shift
    start "$name" as_user "$@"
    run_pid=$last_pid
    wait_until 15 has_window "Screen Saver" || fail "$name: no window \"Screen Saver\" appeared (see $name.log)"
    sleep 2
    alive "$run_pid" || fail "$name closed by itself (see $name.log)"
    court_lit_and_moving "$name" -- "$LEFT" --size 2560x720
    check "$name" --nonblack "$RIGHT" --max-fraction 0
    alive "$run_pid" || fail "$name closed by itself (see $name.log)"
}

run_up saver "$PLONKADE" /s
press_until_gone "$run_pid"
(( exit_code == 0 )) || fail "the saver exited with $exit_code after a key, want 0"
# The desktop is back: the xterm on the first output, the background on the second.
shot_until 10 after -- --find-rect 806020 --min-rect 1000x600
check after --find-rect 204060 --min-rect 1200x700

# A new window that the compositor focuses is another program taking the focus.
run_up focus "$PLONKADE" /s
start xterm2 as_user xterm -title new-program
exits_within 15 "$run_pid"
(( exit_code == 0 )) || fail "the saver exited with $exit_code when a new program took the focus, want 0"
log "a new program's window taking the focus closed the saver"

run_up hack "$WRAPPER" --root
press_until_gone "$run_pid"
(( exit_code == 0 )) || fail "the hack exited with $exit_code after a key, want 0"

# The 9x password: set through /a's dialog, asked for on a key, and the
# right one closes the saver.
export PLONKADE_FAMILY=9x
readonly PASSWORD="sesame42"
start change as_user "$PLONKADE" /a
change_pid=$last_pid
wait_until 15 has_window "Change Password" || fail "no password change dialog appeared (see change.log)"
sleep 0.5
type_keys "$PASSWORD" -k Tab "$PASSWORD" -k Return
exits_within 10 "$change_pid"
(( exit_code == 0 )) || fail "/a exited with $exit_code, want 0"
[[ "$(hive_value "$DESKTOP_KEY" ScreenSaveUsePassword)" == dword:00000001 ]] || fail "/a set no password"
run_up password "$PLONKADE" /s
type_keys -k space
shot_until 10 asked -- --find-rect --min-rect 100x50 --nonblack "$LEFT" --min-fraction 0.03
alive "$run_pid" || fail "the saver closed on a key with a password set"
type_keys "$PASSWORD" -k Return
exits_within 10 "$run_pid"
(( exit_code == 0 )) || fail "the saver exited with $exit_code after the right password, want 0"

# A preview inside another program's window (a black xterm): drawn and
# moving there, deaf to keys, and ended (with 0) by its host going away.
unset PLONKADE_FAMILY
start host as_user xterm -bg black -title preview-host
wait_until 15 has_window preview-host || fail "the preview's host did not appear (see host.log)"
host_win="$(x_window preview-host)"
sleep 0.5
host="$(as_user xwininfo -id "$host_win" | awk -F: '/Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 }
    /Width/ { w = $2 } /Height/ { h = $2 } END { gsub(/ /, "", x); gsub(/ /, "", y); gsub(/ /, "", w); gsub(/ /, "", h);
    print x "," y "," w "," h }')"
start preview as_user "$PLONKADE" /p "$host_win"
preview_pid=$last_pid
court_lit_and_moving preview -- "$host"
type_keys -k space
sleep 1
alive "$preview_pid" || fail "the preview closed on a key"
as_user xdotool windowkill "$host_win"
exits_within 10 "$preview_pid"
(( exit_code == 0 )) || fail "the preview exited with $exit_code when its host went away, want 0"
