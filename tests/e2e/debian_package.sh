#!/usr/bin/env bash
# The Debian package as a person gets it: cpack builds it from this build
# folder; lintian finds nothing wrong with it; dpkg unpacks it into a
# throw-away root, where the programs answer --help and --version, their
# manual pages render, and the menu entry and metadata pass their
# validators; and the installed hack is run with the argument its
# XScreenSaver entry gives (run by hand, outside XScreenSaver, that is a
# full-screen run of the saver installed beside it), its window says whose
# it is, and it is ended as XScreenSaver ends it.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/identity.sh"
for tool in dpkg dpkg-deb dpkg-query dpkg-shlibdeps lintian man desktop-file-validate appstreamcli file; do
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

# Exactly the programs, their manual pages, the hack's entry, the menu
# entry with its icons and metadata, and the documentation, under /usr,
# owned by root.
files="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $2, $6 }' | sort)"
want_files="$(
    for f in bin/plonkade bin/plonkade-xscreensaver share/xscreensaver/config/plonkade-xscreensaver.xml \
        share/man/man6/plonkade.6.gz share/man/man6/plonkade-xscreensaver.6.gz \
        share/applications/org.plonkade.plonkade.desktop share/metainfo/org.plonkade.plonkade.metainfo.xml \
        share/doc/plonkade/copyright share/doc/plonkade/changelog.gz share/doc/plonkade/README.md; do
        echo "root/root ./usr/$f"
    done
    for size in 16 22 24 32 48 64 128; do echo "root/root ./usr/share/icons/hicolor/${size}x${size}/apps/plonkade.png"; done
    )"
want_files="$(sort <<<"$want_files")"
[[ "$files" == "$want_files" ]] || fail "the package holds
$files
want
$want_files"

# Lintian finds no error and no warning; what it only mentions is logged.
lintian --info --display-info --pedantic "$deb" >"$work/lintian.log" 2>&1
grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian reports errors or warnings (see lintian.log)"
log "lintian: $(grep -cE '^[IPX]: ' "$work/lintian.log") informational or pedantic tags"

root="$work/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
for p in plonkade plonkade-xscreensaver; do
    [[ -x "$root/usr/bin/$p" ]] || fail "usr/bin/$p is not executable"
done
# Both programs answer --help and --version (the project's version) on
# standard output with exit code 0, and have a manual page that renders
# without a warning.
for p in plonkade plonkade-xscreensaver; do
    for option in --help --version; do
        out="$("$root/usr/bin/$p" "$option" 2>"$work/$p$option.err")"
        status=$?
        (( status == 0 )) || fail "$p $option exited $status"
        [[ -s "$work/$p$option.err" ]] && fail "$p $option wrote to standard error: $(cat "$work/$p$option.err")"
        case "$option" in
        --help) [[ "$out" == "usage: $p "* ]] || fail "$p --help does not start with its usage: $out" ;;
        --version) [[ "$out" == "$p $E2E_VERSION" ]] || fail "$p --version said '$out', want '$p $E2E_VERSION'" ;;
        esac
    done
    page="$root/usr/share/man/man6/$p.6.gz"
    MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" >"$work/man-$p.log" 2>"$work/man-$p.err" ||
        fail "man -l $p.6.gz failed (see man-$p.err)"
    [[ -s "$work/man-$p.err" ]] && fail "man -l $p.6.gz warns: $(head -3 "$work/man-$p.err")"
    for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
        grep -q "^$section" "$work/man-$p.log" || fail "the manual page of $p has no $section section"
    done
done
grep -q -- '--uninstall-xscreensaver' "$work/man-plonkade-xscreensaver.log" ||
    fail "the hack's manual page does not tell of --uninstall-xscreensaver"

# The menu entry and the metadata pass their validators; the entry runs the
# installed dialog, offers a try of the saver, and names the dialog's class.
desktop="$root/usr/share/applications/org.plonkade.plonkade.desktop"
desktop-file-validate "$desktop" >"$work/desktop-file-validate.log" 2>&1 ||
    fail "desktop-file-validate: $(cat "$work/desktop-file-validate.log")"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/org.plonkade.plonkade.metainfo.xml" \
    >"$work/appstream.log" 2>&1 || fail "appstreamcli validate: $(cat "$work/appstream.log")"
grep -q "release version=\"$E2E_VERSION\"" "$root/usr/share/metainfo/org.plonkade.plonkade.metainfo.xml" ||
    fail "the metadata's release is not $E2E_VERSION"
for line in 'Exec=plonkade /c' 'Exec=plonkade /s' 'Icon=plonkade' 'StartupWMClass=Plonkade'; do
    grep -qx "$line" "$desktop" || fail "the menu entry lacks $line"
done
# Each icon is the size its folder names.
for png in "$root"/usr/share/icons/hicolor/*/apps/plonkade.png; do
    size="$(basename "$(dirname "$(dirname "$png")")")"
    file "$png" | grep -q "PNG image data, ${size/x/ x }, 8-bit/color RGBA" ||
        fail "$png is not a ${size} RGBA PNG: $(file -b "$png")"
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$root/usr/share/doc/plonkade/copyright" || fail "the copyright file is not machine-readable"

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
wait_window 5 "Screen Saver"
expect_identity "$win" "the installed saver's full-screen window"

# As XScreenSaver ends a hack.
kill -TERM "$hack_pid"
exits_within 10 "$hack_pid"
(( exit_code == 0 )) || fail "the hack exited $exit_code after SIGTERM, want 0 (see hack.log)"
wait_until 5 gone "$saver_pid" || fail "the installed saver ($saver_pid) is still running after the hack ended"
exit 0
