# Shared by the end-to-end tests; each test script sources it first.
#
# usage: TEST.sh PLONKADE SHOTCHECK WRAPPER ARTIFACTS
#
# A test runs the real program against real X clients (xdotool, xwd,
# xprop, xwininfo, xterm, xscreensaver) on an Xvfb of its own, with a
# private hive and config folder, so nothing of the person's desktop or
# settings is touched and no other test's windows are in the way.
#
# Every wait is bounded; a watchdog ends the whole test after E2E_LIMIT
# seconds; every process the test starts is recorded and killed, with its
# children, on every way out. Screenshots (PNG) and the logs of the
# programs stay in ARTIFACTS/<test name>/ for a person to look at.
set -uo pipefail

PLONKADE="$1"
SHOTCHECK="$2"
WRAPPER="$3"
E2E_NAME="$(basename "$0" .sh)"
[[ "${PLONKADE_GL:-}" == on ]] && E2E_NAME+="_gl"
ARTIFACTS="$4/$E2E_NAME"
E2E_LIMIT="${E2E_LIMIT:-80}"

mkdir -p "$ARTIFACTS"
rm -f "$ARTIFACTS"/*
work="$(mktemp -d "${TMPDIR:-/tmp}/plonkade-e2e-XXXXXX")"
chmod 755 "$work"

export PLONKADE_HIVE="$work/hive/user.reg"
export XDG_CONFIG_HOME="$work/config"
export PLONKADE_DISPLAY=x11
unset PLONKADE_FAMILY PLONKADE_CAPTURE PLONKADE_CAPTURE_EVERY PLONKADE_CLOSE_AFTER PLONKADE_REFRESH
unset XSCREENSAVER_WINDOW PLONKADE_BIN

started=()      # pids to kill, with their children, on the way out
xvfb_pid=""

log() { echo "[$E2E_NAME] $*"; }
fail() {
    echo "[$E2E_NAME] FAIL: $*" >&2
    # What a suite knows of the programs' state (the Wine suite: frame rates).
    declare -F fail_context >/dev/null && fail_context >&2
    # What the started programs were doing, for a failure that is hard to
    # reproduce.
    if (( ${#started[@]} > 0 )); then
        ps -o pid=,stat=,etime=,time=,args= -p "$(IFS=,; echo "${started[*]}")" >&2 2>/dev/null || true
    fi
    exit 1
}

# All descendants of a process, deepest last.
descendants() {
    local kids
    kids="$(ps -eo pid=,ppid= | awk -v p="$1" '$2 == p { print $1 }')"
    for k in $kids; do
        echo "$k"
        descendants "$k"
    done
}

gone() { ! kill -0 "$1" 2>/dev/null || [[ "$(ps -o stat= -p "$1" 2>/dev/null)" == Z* ]]; }

# Ends a process and all its descendants: SIGTERM, then SIGKILL for what is
# still there after a second; returns when none of them runs any more.
kill_tree() {
    local pid="$1" all p
    all="$pid $(descendants "$pid" | tr '\n' ' ')"
    # shellcheck disable=SC2086
    kill -TERM $all 2>/dev/null
    for signal in KILL none; do
        for _ in $(seq 20); do
            local any=0
            for p in $all; do gone "$p" || any=1; done
            (( any )) || return 0
            sleep 0.05
        done
        # shellcheck disable=SC2086
        [[ $signal == KILL ]] && kill -KILL $all 2>/dev/null
    done
    return 0
}

cleanup() {
    local status=$?
    trap - EXIT INT TERM
    [[ -n "${watchdog:-}" ]] && kill_tree "$watchdog"
    for (( i = ${#started[@]} - 1; i >= 0; i-- )); do kill_tree "${started[$i]}"; done
    [[ -n "$xvfb_pid" ]] && kill_tree "$xvfb_pid"
    wait 2>/dev/null
    cp "$work"/*.log "$ARTIFACTS"/ 2>/dev/null
    [[ -f "$PLONKADE_HIVE" ]] && cp "$PLONKADE_HIVE" "$ARTIFACTS/user.reg"
    rm -rf "$work"
    if (( status == 0 )); then log "passed"; else log "failed (artefacts in $ARTIFACTS)"; fi
    exit $status
}
trap cleanup EXIT
trap 'fail "interrupted"' INT TERM
( sleep "$E2E_LIMIT"; echo "[$E2E_NAME] over ${E2E_LIMIT}s: giving up" >&2; kill -TERM $$ ) 2>/dev/null &
watchdog=$!

for tool in xdotool xwd xprop xwininfo xdpyinfo xrandr xsetroot Xvfb; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done

# wait_until SECONDS COMMAND...: polls COMMAND until it succeeds.
wait_until() {
    local limit="$1"; shift
    local tries=$(( limit * 20 ))
    for (( t = 0; t < tries; t++ )); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    return 1
}

# A private X server (1280x720x24, black root) on a display it picks itself.
start_xvfb() {
    : > "$work/display"
    Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -br -noreset 3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    wait_until 10 test -s "$work/display" || fail "Xvfb did not start (see xvfb.log)"
    export DISPLAY=":$(tr -d '[:space:]' < "$work/display")"
    wait_until 10 xdpyinfo || fail "Xvfb on $DISPLAY does not answer"
    xdotool mousemove 640 360
    log "Xvfb on $DISPLAY"
}

# A private Xorg on the dummy video driver, for what Xvfb cannot do (RandR
# monitors): its own configuration, log and display number, no input
# devices and no console (a seat of its own). Xorg starts only as root
# here, so as another user the test is skipped (exit 77). The root window
# keeps a colour of its own, so anything left uncovered shows.
start_xorg_dummy() {
    (( EUID == 0 )) || { log "SKIP: Xorg with the dummy driver needs root"; exit 77; }
    command -v Xorg >/dev/null || fail "Xorg is not installed (scripts/setup.sh installs it)"
    mkdir -p "$work/xorg.d"
    cat > "$work/xorg.conf" <<'CONF'
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "AutoAddGPU" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 65536
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 2560 1440
    EndSubSection
EndSection
CONF
    local n
    for n in $(shuf -i 300-899 -n 40); do
        [[ -e "/tmp/.X11-unix/X$n" || -e "/tmp/.X$n-lock" ]] && continue
        Xorg ":$n" -config "$work/xorg.conf" -configdir "$work/xorg.d" -logfile "$work/xorg.log" \
            -seat "seat-plonkade-$n" -novtswitch -sharevts -nolisten tcp -noreset >"$work/xorg.out" 2>&1 &
        xvfb_pid=$!
        export DISPLAY=":$n"
        wait_until 15 xdpyinfo && break
        alive "$xvfb_pid" && fail "Xorg on $DISPLAY does not answer (see xorg.log)"
        xvfb_pid=""  # the number was taken meanwhile: try another
    done
    [[ -n "$xvfb_pid" ]] || fail "Xorg did not start (see xorg.log)"
    grep -q 'dummy' "$work/xorg.log" || fail "Xorg runs without the dummy driver (see xorg.log)"
    xsetroot -solid '#204060'
    log "Xorg (dummy) on $DISPLAY"
}

# expect_device NAME: under PLONKADE_GL=on, NAME.log names the hardware
# device as the one the saver chose.
expect_device() {
    [[ "${PLONKADE_GL:-}" == on ]] || return 0
    grep -q 'Direct3D device: hardware' "$work/$1.log" || fail "the saver did not choose the hardware device (see $1.log)"
}

# start NAME COMMAND...: runs COMMAND in the background, output to NAME.log;
# sets last_pid.
start() {
    local name="$1"; shift
    "$@" >"$work/$name.log" 2>&1 &
    last_pid=$!
    started+=("$last_pid")
}

alive() { kill -0 "$1" 2>/dev/null && [[ "$(ps -o stat= -p "$1" 2>/dev/null)" != Z* ]]; }

# exits_within SECONDS PID: waits for a child of this shell to end; sets
# exit_code (or fails when it is still running).
exits_within() {
    local limit="$1" pid="$2"
    wait_until "$limit" bash -c "! kill -0 $pid 2>/dev/null || [[ \"\$(ps -o stat= -p $pid)\" == Z* ]]" ||
        fail "process $pid still running after ${limit}s"
    wait "$pid"
    exit_code=$?
}

# second_start SECONDS COMMAND...: a second full-screen start while the
# saver $saver_pid runs ends with 0 at once and makes no window of its own.
second_start() {
    local limit="$1"; shift
    start second "$@"
    exits_within "$limit" "$last_pid"
    (( exit_code == 0 )) || fail "a second /s exited with $exit_code, want 0"
    local count
    count="$(windows_named "Screen Saver" | wc -l)"
    (( count == 1 )) || fail "$count windows named \"Screen Saver\" after the second start, want 1"
    alive "$saver_pid" || fail "the first saver ended when the second started"
}

readonly DIALOG_TITLE="Direct3D Screen Saver Configuration"
# open_dialog [NAME]: starts /c, output to NAME.log (config.log without a
# NAME), and waits for the dialog; sets dialog_pid, win.
open_dialog() {
    start "${1:-config}" "$PLONKADE" /c
    dialog_pid=$last_pid
    wait_window 15 "$DIALOG_TITLE"
    sleep 0.5
}

# Top-level (or any) windows whose WM_NAME is exactly the text.
windows_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null; }
window_named() {
    local ids
    ids="$(windows_named "$1")" || return 1
    [[ -n "$ids" ]] && echo "$ids" | head -n1
}
# wait_window SECONDS TITLE: sets win to the window's id.
wait_window() {
    wait_until "$1" window_named "$2" || fail "no window \"$2\" appeared within $1 s"
    win="$(window_named "$2")"
}

# The root's mapped children, one id per line.
top_windows() {
    xwininfo -root -children 2>/dev/null | awk '/^ +0x/ { print $1 }' | while read -r w; do
        xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$w"
    done
}
# A viewable top-level window that is not in the list given; sets win.
new_top_window() {
    local known="$1" w
    for w in $(top_windows); do
        grep -qx "$w" <<<"$known" || { win="$w"; return 0; }
    done
    return 1
}
wait_new_top_window() {
    local limit="$1" known="$2" tries=$(( $1 * 10 ))
    for (( t = 0; t < tries; t++ )); do
        new_top_window "$known" && return 0
        sleep 0.1
    done
    fail "no new window appeared within $limit s"
}

geometry() { xwininfo -id "$1" | awk -F: '/Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 }
    /Width/ { w = $2 } /Height/ { h = $2 } END { gsub(/ /, "", x); gsub(/ /, "", y); gsub(/ /, "", w); gsub(/ /, "", h);
    print x "," y "," w "," h }'; }
# geometry_is ID X,Y,W,H: the window is exactly there.
geometry_is() { [[ "$(geometry "$1")" == "$2" ]]; }

# capture_shot FILE ARGS...: the picture that shots are judged on, into
# FILE (an XWD dump or a PNG): xwd ARGS of the X display. A suite whose
# screen only its compositor can see (grim) defines its own.
capture_shot() {
    local out="$1"; shift
    xwd -silent "$@" > "$out"
}

# try_shot NAME CAPTURE-ARGS... -- SHOTCHECK-ARGS...: takes a screenshot
# with capture_shot, keeps it as NAME.png and checks it; shot_line is
# shotcheck's line. Returns shotcheck's status (2 when there was no picture
# to check).
try_shot() {
    local name="$1"; shift
    local xwd_args=()
    while [[ $# -gt 0 && "$1" != "--" ]]; do xwd_args+=("$1"); shift; done
    [[ $# -gt 0 ]] && shift
    if ! capture_shot "$work/$name.shot" "${xwd_args[@]}" 2>"$work/shot.err"; then
        shot_line="the screenshot ${xwd_args[*]} failed: $(head -c 300 "$work/shot.err" | tr '\n' ' ')"
        rm -f "$work/$name.shot"
        return 2
    fi
    shot_line="$("$SHOTCHECK" "$work/$name.shot" --png "$ARTIFACTS/$name.png" "$@" 2>&1)"
    local status=$?
    rm -f "$work/$name.shot"
    return $status
}

# shot NAME XWD-ARGS... -- SHOTCHECK-ARGS...: try_shot, failing with
# shotcheck's line.
shot() {
    try_shot "$@"
    local status=$?
    log "$1: $shot_line"
    (( status == 0 )) || fail "screenshot $1: $shot_line"
}

# The bytes of a REG_BINARY value in the hive, as lower-case hex pairs
# separated by commas. Follows line continuations; keys compare without case.
hive_binary() {
    local key="$1" name="$2"
    [[ -f "$PLONKADE_HIVE" ]] || return 1
    awk -v key="[$key]" -v name="\"$name\"=hex:" '
        BEGIN { key = tolower(key); name = tolower(name) }
        /^\[/ { inside = (tolower($0) == key); next }
        inside && !value && index(tolower($0), name) == 1 { value = 1; line = substr($0, length(name) + 1) }
        inside && value {
            if (line == "") line = $0
            gsub(/[ \t\r]/, "", line)
            more = sub(/\\$/, "", line)
            out = out line
            line = ""
            if (!more) { print tolower(out); exit }
        }' "$PLONKADE_HIVE"
}
# A value's text as the hive stores it ("Name"=...), without the name.
hive_value() {
    local key="$1" name="$2"
    [[ -f "$PLONKADE_HIVE" ]] || return 1
    awk -v key="[$key]" -v name="\"$name\"=" '
        BEGIN { key = tolower(key); name = tolower(name) }
        /^\[/ { inside = (tolower($0) == key); next }
        inside && index(tolower($0), name) == 1 { print substr($0, length(name) + 1); exit }' "$PLONKADE_HIVE"
}

# check NAME SHOTCHECK-ARGS...: another check of a screenshot already taken.
check() {
    local name="$1"; shift
    shot_line="$("$SHOTCHECK" "$ARTIFACTS/$name.png" "$@" 2>&1)" || fail "screenshot $name: $shot_line"
    log "$name: $shot_line"
}

# The box "X Y W H" that the last shotcheck --find-rect reported.
found_rect() { sed -n 's/.* area at \([0-9]*\),\([0-9]*\),\([0-9]*\),\([0-9]*\) .*/\1 \2 \3 \4/p' <<<"$shot_line"; }

readonly OPTIONS_KEY='HKEY_CURRENT_USER\Control Panel\Desktop\ScreenSaver.Quib'
readonly DESKTOP_KEY='HKEY_CURRENT_USER\Control Panel\Desktop'
# The 20-byte settings record for a ball count, other fields at their defaults.
options_bytes() {
    local n="$1"
    printf '00,00,00,00,01,00,00,00,00,00,80,3f,%02x,%02x,%02x,%02x,01,00,00,00' \
        $(( n & 255 )) $(( (n >> 8) & 255 )) $(( (n >> 16) & 255 )) $(( (n >> 24) & 255 ))
}

# The saver's windows carry their class in _PLONKADE_CLASS (child windows
# have no WM_NAME). Prints the first child of $1 (at any depth) of class $2.
child_of_class() {
    local w
    for w in $(xwininfo -tree -id "$1" 2>/dev/null | awk '/^ +0x/ { print $1 }'); do
        xprop -id "$w" _PLONKADE_CLASS 2>/dev/null | grep -q "= \"$2\"" && { echo "$w"; return 0; }
    done
    return 1
}

# shot_until SECONDS NAME XWD-ARGS... -- SHOTCHECK-ARGS...: takes screenshots
# until one passes the checks (a slow build may take a while to draw its
# first frames) and keeps that one as NAME.png; fails with the last one's
# line when time runs out.
shot_until() {
    local limit="$1"; shift
    local deadline=$(( SECONDS + limit ))
    until try_shot "$@"; do
        (( SECONDS < deadline )) || fail "screenshot $1, none passing within ${limit}s: $shot_line"
        sleep 0.25
    done
    log "$1: $shot_line"
}

# The share of lit pixels (in percent) and the share changed from the other
# picture that shot_line reports.
shot_lit() { sed -n 's/.*; \([0-9.]*\)% non-black.*/\1/p' <<<"$shot_line"; }
shot_changed() { sed -n 's/.*; \([0-9.]*\)% changed from.*/\1/p' <<<"$shot_line"; }
# at_least A B: the number A is at least B.
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 >= b + 0) }'; }

readonly COURT_MIN_LIT=8      # percent of the area, in the brightest shot
readonly COURT_MIN_MOVED=0.05 # percent of the pixels, one shot against the first
readonly COURT_WINDOW=5       # seconds of shots

# court_lit_and_moving NAME XWD-ARGS... -- AREA [SHOTCHECK-ARGS...]: the court
# is drawn, lit and moving in AREA (X,Y,W,H or all); SHOTCHECK-ARGS (such as
# --size) hold for every shot.
#
# The lit share of a court swings with its bounce lights, most under a
# Direct3D that lights only 8 of them (Wine's: from under 2 % to over 25 %
# within a second), so it is judged over a window of shots, never on one:
# once a shot shows anything (within 30 s, for a slow build's first
# frames), shots are taken for up to COURT_WINDOW seconds until the
# brightest has COURT_MIN_LIT % of AREA lit and one differs from the first
# by COURT_MIN_MOVED %. A black, undrawn or unlit court stays far below
# that share; a lit one passes 14 % several times in any two seconds; a
# frozen one never differs. Kept: NAME-first.png, NAME.png (the brightest)
# and NAME-moved.png (the first that differed); every shot when it fails.
court_lit_and_moving() {
    local name="$1"; shift
    local xwd_args=()
    while [[ $# -gt 0 && "$1" != "--" ]]; do xwd_args+=("$1"); shift; done
    [[ $# -gt 0 ]] && shift
    local area="$1"; shift
    local checks=("$@")
    shot_until 30 "$name-first" "${xwd_args[@]}" -- "${checks[@]}" --nonblack "$area" --min-fraction 0.0001
    local first="$ARTIFACTS/$name-first.png"
    local deadline=$(( SECONDS + COURT_WINDOW )) i=0 best=-1 best_i="" moved_i="" lit changed shares=""
    while :; do
        i=$(( i + 1 ))
        # Only the shots' own checks can fail here; the court is judged below.
        try_shot "$name-$i" "${xwd_args[@]}" -- "${checks[@]}" --nonblack "$area" --min-fraction 0 \
            --changed-from "$first" --min-changed 0 || fail "screenshot $name-$i: $shot_line"
        lit="$(shot_lit)"
        changed="$(shot_changed)"
        shares+=" $lit"
        if at_least "$lit" "$best" && ! at_least "$best" "$lit"; then best="$lit"; best_i=$i; fi
        [[ -z "$moved_i" ]] && at_least "$changed" "$COURT_MIN_MOVED" && moved_i=$i
        at_least "$best" "$COURT_MIN_LIT" && [[ -n "$moved_i" ]] && break
        if (( SECONDS >= deadline )); then
            log "$name: lit % per shot:$shares"
            at_least "$best" "$COURT_MIN_LIT" ||
                fail "court $name: the brightest of $i shots over ${COURT_WINDOW}s has $best% lit in $area, want at least $COURT_MIN_LIT% (shots kept as $name-N.png)"
            fail "court $name: none of $i shots over ${COURT_WINDOW}s differs from $name-first.png by $COURT_MIN_MOVED% (a frozen picture; shots kept as $name-N.png)"
        fi
        sleep 0.05
    done
    mv -f "$ARTIFACTS/$name-$best_i.png" "$ARTIFACTS/$name.png"
    [[ "$moved_i" == "$best_i" ]] && cp "$ARTIFACTS/$name.png" "$ARTIFACTS/$name-moved.png"
    [[ -f "$ARTIFACTS/$name-$moved_i.png" ]] && mv -f "$ARTIFACTS/$name-$moved_i.png" "$ARTIFACTS/$name-moved.png"
    local k
    for (( k = 1; k <= i; k++ )); do rm -f "$ARTIFACTS/$name-$k.png"; done
    log "$name: lit and moving: brightest $best% lit in $area, shot $moved_i of $i differs from the first; lit % per shot:$shares"
}
