# Shared by the Wayland end-to-end tests: the real program on a private
# compositor, driven by wtype and watched with grim (sway) or
# weston-screenshooter (weston). Sources the X tests' lib.sh for the work
# folder, the watchdog, process tracking, waits, the hive helpers and
# shotcheck; X itself is not used (DISPLAY is unset, so the saver must
# find the compositor by WAYLAND_DISPLAY).
#
# The compositor runs headless with the pixman renderer, as an
# unprivileged user (nobody, when the test runs as root) in a runtime
# folder of its own, so it touches no person's session. A test is skipped
# (exit 77) only when the compositor cannot start here.
#
# usage: TEST.sh PLONKADE SHOTCHECK WRAPPER ARTIFACTS
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
unset DISPLAY PLONKADE_DISPLAY WAYLAND_DISPLAY SWAYSOCK
runtime="$work/runtime"
compositor_pid=""

# The compositor's command line, as the unprivileged user when we are root.
as_compositor_user() {
    if (( EUID == 0 )); then
        chown nobody "$runtime"
        runuser -u nobody -- env -i PATH=/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime" "$@"
    else
        env -i PATH=/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime" "$@"
    fi
}

# wait_socket NAME: the compositor's socket appears, else the test is skipped.
wait_socket() {
    if ! wait_until 20 test -S "$runtime/$1"; then
        log "SKIP: $2 did not start here (see $2.log): $(tail -n 1 "$work/$2.log" 2>/dev/null)"
        exit 77
    fi
    export XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$1"
}

# start_sway [WxH]: a headless sway with one output (HEADLESS-1) and a
# virtual keyboard held for the whole test, so every client has a keyboard
# from its start (wtype's own keyboard comes and goes with each call).
start_sway() {
    local size="${1:-1280x720}"
    command -v sway >/dev/null || fail "sway is not installed (scripts/setup.sh installs it)"
    command -v grim >/dev/null || fail "grim is not installed (scripts/setup.sh installs it)"
    command -v wtype >/dev/null || fail "wtype is not installed (scripts/setup.sh installs it)"
    mkdir -m 700 -p "$runtime"
    cat > "$work/sway.conf" <<CONF
output HEADLESS-1 resolution $size position 0 0
default_border none
focus_follows_mouse no
CONF
    chmod 644 "$work/sway.conf"
    start sway as_compositor_user WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        sway -c "$work/sway.conf"
    compositor_pid=$last_pid
    wait_socket wayland-1 sway
    wait_until 10 bash -c "ls '$runtime'/sway-ipc.*.sock" || fail "sway made no IPC socket (see sway.log)"
    SWAYSOCK="$(ls "$runtime"/sway-ipc.*.sock | head -n 1)"
    export SWAYSOCK
    wait_until 10 swaymsg -t get_outputs || fail "sway does not answer on its IPC socket"
    start keyboard wtype -s 3600000 -k F13
    sleep 0.3
    log "sway on $WAYLAND_DISPLAY ($size)"
}

# start_weston [WxH]: a headless weston (pixman) with its screenshot
# interface (--debug), for the xdg_toplevel full-screen path.
start_weston() {
    local size="${1:-1280x720}"
    command -v weston >/dev/null || fail "weston is not installed (scripts/setup.sh installs it)"
    mkdir -m 700 -p "$runtime"
    # No window animations: a headless output has no one to watch them.
    printf '[shell]\nanimation=none\nstartup-animation=none\nclose-animation=none\n' > "$work/weston.ini"
    chmod 644 "$work/weston.ini"
    start weston as_compositor_user weston --config="$work/weston.ini" --backend=headless-backend.so --use-pixman --debug --idle-time=0 \
        --width="${size%x*}" --height="${size#*x}" --socket=wayland-w
    compositor_pid=$last_pid
    wait_socket wayland-w weston
    log "weston on $WAYLAND_DISPLAY ($size)"
}

# globals FILE: the compositor's globals, one interface a line, for the record.
globals() {
    command -v weston-info >/dev/null || return 0
    weston-info 2>/dev/null | sed -n "s/^interface: '\([^']*\)'.*/\1/p" | sort -u > "$ARTIFACTS/$1"
}

# Screenshots are the compositor's: grim (with its arguments, such as
# -o OUTPUT) or, under weston, weston-screenshooter; lib.sh's shot,
# shot_until and court_lit_and_moving take them through this.
capture_shot() {
    local out="$1"; shift
    if [[ "$WAYLAND_DISPLAY" == wayland-w ]]; then
        local dir="$work/shooter"
        rm -rf "$dir"; mkdir -p "$dir"
        (cd "$dir" && weston-screenshooter >/dev/null 2>&1) || { echo "weston-screenshooter failed" >&2; return 1; }
        mv "$dir"/*.png "$out" 2>/dev/null || { echo "weston-screenshooter wrote no picture" >&2; return 1; }
    else
        grim "$@" "$out"
    fi
}

# sway offers the layer shell, so the saver's full-screen surfaces are
# overlay layer surfaces, which sway's tree does not list as views: the
# saver is up once its window is recorded (the court is then judged by
# screenshots); views counts what the tree does list (xdg_toplevels).
# (One may start a program under WAYLAND_DEBUG=1 to see its requests.)
saver_shown() {
    local f
    for f in "$XDG_RUNTIME_DIR/plonkade-$WAYLAND_DISPLAY"/*; do
        [[ -e "$f" ]] && ! flock -n -s "$f" true && return 0  # held by a live process
    done
    return 1
}
saver_gone() { ! saver_shown; }
views() { swaymsg -t get_tree | grep -c '"app_id": "plonkade"'; }
no_views() { (( $(views) == 0 )); }

# trace_count LOG PATTERN: requests in a WAYLAND_DEBUG trace matching PATTERN.
trace_count() { grep -cE " -> $2" "$1" || true; }

# pointer STEP...: move:X,Y, click:X,Y or sleep:SECONDS, in the first
# output's pixels, through a virtual pointer of the tests' own
# (pointer.cpp, zwlr_virtual_pointer_v1).
pointer() { "$WAYLAND_TEST_POINTER" "$@"; }
start_pointer() {
    [[ -x "${WAYLAND_TEST_POINTER:-}" ]] || fail "no test pointer program (WAYLAND_TEST_POINTER; ctest sets it)"
    pointer move:640,360 || fail "the pointer cannot be moved"
}

# keys KEY...: presses (and lets go of) each named key.
keys() {
    local args=()
    for k in "$@"; do args+=(-k "$k"); done
    wtype "${args[@]}"
}
