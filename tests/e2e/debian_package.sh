#!/usr/bin/env bash
# The Debian package as a person gets it: cpack builds it from this build
# folder, dpkg unpacks it into a throw-away root, and the installed hack is
# run with the argument its XScreenSaver entry gives (run by hand, outside
# XScreenSaver, that is a full-screen run of the saver installed beside it)
# and ended as XScreenSaver ends it.
source "$(dirname "$0")/lib.sh"
for tool in dpkg dpkg-deb dpkg-query dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs dpkg-dev)"
done
[[ -n "${E2E_BUILD_DIR:-}" && -n "${E2E_CPACK:-}" && -n "${E2E_VERSION:-}" ]] ||
    fail "E2E_BUILD_DIR, E2E_CPACK and E2E_VERSION are not set"

"$E2E_CPACK" --config "$E2E_BUILD_DIR/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
    fail "cpack -G DEB failed (see cpack.log)"
want_name="plonkade_${E2E_VERSION}_$(dpkg --print-architecture).deb"
mapfile -t debs < <(cd "$work/pkg" && ls -- *.deb 2>/dev/null)
[[ ${#debs[@]} -eq 1 && "${debs[0]}" == "$want_name" ]] ||
    fail "cpack made '${debs[*]}', want $want_name"
deb="$work/pkg/$want_name"
dpkg-deb -I "$deb" > "$work/control.log"

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == plonkade && "$(field Version)" == "$E2E_VERSION" ]] ||
    fail "package $(field Package) $(field Version), want plonkade $E2E_VERSION"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
[[ -n "$(field Section)" && "$(field Description)" == *$'\n'* ]] ||
    fail "no Section, or a Description without the long text (see control.log)"

# dpkg-shlibdeps ran: the X and C libraries are there, and every package
# named is one this machine has (the installed programs run below on it).
depends="$(field Depends)"
log "Depends: $depends"
depends_names="$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g; /^$/d')"
for lib in libc6 libx11-6 libstdc++6; do
    grep -qx "$lib" <<<"$depends_names" || fail "Depends lacks $lib: $depends"
done
for p in $depends_names; do
    [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" == "install ok installed" ]] ||
        fail "Depends names $p, which is not installed here"
done

# Exactly the programs and the hack's entry, under /usr, owned by root.
files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $2, $6 }' | sort)"
want_files="$(printf '%s\n' \
    "root/root ./usr/bin/plonkade" \
    "root/root ./usr/bin/plonkade-xscreensaver" \
    "root/root ./usr/share/xscreensaver/config/plonkade-xscreensaver.xml" | sort)"
[[ "$files" == "$want_files" ]] || fail "the package holds
$files
want
$want_files"

root="$work/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
for p in plonkade plonkade-xscreensaver; do
    [[ -x "$root/usr/bin/$p" ]] || fail "usr/bin/$p is not executable"
done
# xscreensaver-settings finds a hack's entry as config/<program>.xml and
# names the program in it.
xml="$root/usr/share/xscreensaver/config/plonkade-xscreensaver.xml"
grep -q '<screensaver name="plonkade-xscreensaver" _label="Plonkade" gl="yes">' "$xml" ||
    fail "the XML does not name plonkade-xscreensaver with the label Plonkade"
grep -q '<_description>' "$xml" || fail "the XML has no description"
hack_arg="$(sed -n 's/.*<command arg="\([^"]*\)".*/\1/p' "$xml")"
[[ -n "$hack_arg" ]] || fail "the XML gives no command argument"

start_xvfb
mkdir -p "$work/hive"
# Nothing of the build on PATH: the hack must find the saver beside itself.
start hack env PATH=/usr/bin:/bin "$root/usr/bin/plonkade-xscreensaver" "$hack_arg"
hack_pid=$last_pid
installed_saver() {
    local c
    for c in $(descendants "$hack_pid"); do
        [[ "$(readlink "/proc/$c/exe")" == "$root/usr/bin/plonkade" ]] && { echo "$c"; return 0; }
    done
    return 1
}
wait_until 15 installed_saver || fail "the installed hack did not start the installed saver (see hack.log)"
saver_pid="$(installed_saver)"
log "saver $saver_pid: $(tr '\0' ' ' < "/proc/$saver_pid/cmdline")"
court_lit_and_moving court -root -- all --size 1280x720

# As XScreenSaver ends a hack.
kill -TERM "$hack_pid"
exits_within 10 "$hack_pid"
(( exit_code == 0 )) || fail "the hack exited $exit_code after SIGTERM, want 0 (see hack.log)"
wait_until 5 gone "$saver_pid" || fail "the installed saver ($saver_pid) is still running after the hack ended"
exit 0
