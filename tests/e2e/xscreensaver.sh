#!/usr/bin/env bash
# The saver as an XScreenSaver hack, installed as a person would: the
# build installed into a private prefix, the hack added to a private
# ~/.xscreensaver by "plonkade-xscreensaver --install-xscreensaver", and
# Debian's xscreensaver told to blank the screen. The court is drawn on
# XScreenSaver's window; deactivating ends the hack and leaves no saver
# process behind; "--uninstall-xscreensaver" leaves ~/.xscreensaver as it
# was before the install.
#
# XScreenSaver refuses to run hacks as root, so under root the daemon runs
# as nobody.
source "$(dirname "$0")/lib.sh"
for tool in xscreensaver xscreensaver-command; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[[ -n "${E2E_BUILD_DIR:-}" && -n "${E2E_CMAKE:-}" ]] || fail "E2E_BUILD_DIR and E2E_CMAKE are not set"
start_xvfb

prefix="$work/prefix"
"$E2E_CMAKE" --install "$E2E_BUILD_DIR" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install failed (see install.log)"
for f in bin/plonkade bin/plonkade-xscreensaver share/xscreensaver/config/plonkade-xscreensaver.xml; do
    [[ -e "$prefix/$f" ]] || fail "cmake --install did not install $f"
done

home="$work/home"
mkdir -p "$home" "$work/hive"
cat > "$home/.xscreensaver" <<'CONF'
# A private XScreenSaver set-up for the test.
mode:		one
selected:	0
timeout:	0:30:00
cycle:		0:00:00
lock:		False
fade:		False
unfade:		False
splash:		False
dpmsEnabled:	False
programs:
CONF
cp "$home/.xscreensaver" "$work/xscreensaver.before"
HOME="$home" "$prefix/bin/plonkade-xscreensaver" --install-xscreensaver >"$work/install-hack.log" 2>&1 ||
    fail "--install-xscreensaver failed: $(cat "$work/install-hack.log")"
grep -q '"Plonkade"[[:blank:]]*plonkade-xscreensaver --root' "$home/.xscreensaver" ||
    fail "the hack is not in ~/.xscreensaver under the name Plonkade"

as_user=()
if (( $(id -u) == 0 )); then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chown -R 65534:65534 "$home" "$work/hive"
    chmod 755 "$work" "$prefix" "$prefix/bin"
    "${as_user[@]}" test -x "$prefix/bin/plonkade" ||
        fail "user nobody cannot run $prefix/bin/plonkade (a folder on the way is closed to others)"
fi

start xscreensaver "${as_user[@]}" env HOME="$home" PATH="$prefix/bin:$PATH" xscreensaver -no-splash -verbose
daemon_pid=$last_pid
wait_until 15 xscreensaver-command -version || fail "xscreensaver does not answer (see xscreensaver.log)"

# The saver process below the daemon, once there is one.
saver_below() { for p in $(descendants "$daemon_pid"); do [[ "$(ps -o comm= -p "$p")" == plonkade ]] && echo "$p"; done; }
has_saver() { [[ -n "$(saver_below)" ]]; }

xscreensaver-command -activate >>"$work/command.log" 2>&1 || fail "xscreensaver-command -activate failed"
wait_until 15 has_saver || fail "xscreensaver started no saver (see xscreensaver.log)"
saver_pid="$(saver_below | head -n1)"
hack_pid="$(ps -o ppid= -p "$saver_pid" | tr -d ' ')"
args="$(tr '\0' ' ' < "/proc/$saver_pid/cmdline")"
log "saver $saver_pid under hack $hack_pid: $args"
[[ "$args" == *" /p "[0-9]* ]] || fail "the hack ran the saver as '$args', want a preview in XScreenSaver's window"
[[ "$(ps -o comm= -p "$hack_pid")" == plonkade-xscree* ]] || fail "the saver's parent is not the hack"

court_lit_and_moving court -root -- all --size 1280x720
expect_device xscreensaver

xscreensaver-command -deactivate >>"$work/command.log" 2>&1 || fail "xscreensaver-command -deactivate failed"
# A zombie that XScreenSaver has yet to reap has ended all the same.
hack_and_saver_gone() { gone "$saver_pid" && gone "$hack_pid"; }
wait_until 15 hack_and_saver_gone ||
    fail "the saver ($saver_pid) or the hack ($hack_pid) is still running after -deactivate"
has_saver && fail "a saver process is still running below xscreensaver"

xscreensaver-command -exit >>"$work/command.log" 2>&1
exits_within 10 "$daemon_pid"

# Taken out again as the README says before a package is removed: the file
# is as it was before the install, and a second time says there is nothing.
HOME="$home" "$prefix/bin/plonkade-xscreensaver" --uninstall-xscreensaver >"$work/uninstall-hack.log" 2>&1 ||
    fail "--uninstall-xscreensaver failed: $(cat "$work/uninstall-hack.log")"
cmp -s "$home/.xscreensaver" "$work/xscreensaver.before" ||
    fail "~/.xscreensaver after the uninstall differs from before the install: $(diff "$work/xscreensaver.before" "$home/.xscreensaver")"
HOME="$home" "$prefix/bin/plonkade-xscreensaver" --uninstall-xscreensaver >"$work/uninstall-again.log" 2>&1 ||
    fail "a second --uninstall-xscreensaver failed: $(cat "$work/uninstall-again.log")"
grep -q "is not in the programs list" "$work/uninstall-again.log" ||
    fail "a second --uninstall-xscreensaver did not say there was nothing: $(cat "$work/uninstall-again.log")"
