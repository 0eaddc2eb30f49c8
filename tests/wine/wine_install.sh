#!/usr/bin/env bash
# The Windows programs as a user gets them, under Wine: what their
# properties show, the 32-bit program, and the Windows Installer package
# installed, run and removed again; one private prefix for all of it.
#
# usage: wine_install.sh BUILD_WINDOWS SHOTCHECK ARTIFACTS
# (BUILD_WINDOWS is scripts/build-windows.sh's folder: plonkade.scr,
# plonkade-x86.scr, the suite's file_version.exe. The packages come from
# scripts/package-windows.sh, which builds in build-windows/ of the tree;
# the installed file is compared with BUILD_WINDOWS's.)
E2E_LIMIT="${E2E_LIMIT:-300}"
build="$1"
source "$(dirname "$0")/../e2e/lib.sh" "$build/plonkade.scr" "$2" none "$3"
x86="$build/plonkade-x86.scr"
for f in "$PLONKADE" "$x86" "$build/tests/wine/programs/file_version.exe"; do
    [[ -f "$f" ]] || fail "no $f (scripts/build-windows.sh builds it)"
done
version="$(sed -n 's/^#define PLONKADE_VERSION_TEXT "\(.*\)"$/\1/p' "$build/resources/version.h")"
[[ -n "$version" ]] || fail "no version in $build/resources/version.h"
read -r major minor patch < <(awk '/PLONKADE_VERSION_(MAJOR|MINOR|PATCH)/ { printf "%s ", $3 }' "$build/resources/version.h")

# The packages, made as a user makes them.
mkdir -p "$work/packages"
"$(dirname "$0")/../../scripts/package-windows.sh" "$work/packages" >"$work/package-windows.log" 2>&1 ||
    fail "scripts/package-windows.sh failed (see package-windows.log)"
msi64="$work/packages/plonkade-$version-x64.msi" msi32="$work/packages/plonkade-$version-x86.msi"
[[ -f "$msi64" && -f "$msi32" ]] || fail "scripts/package-windows.sh wrote no $(basename "$msi64") and $(basename "$msi32")"

source "$(dirname "$0")/prefix.sh"
# The 32-bit file: a GUI program for i386 that needs no DLL beyond the system's.
expect_windows_program "$x86" "PE32 executable (GUI) Intel 80386" i686-w64-mingw32-objdump

# --- What the files' properties show, read as Explorer reads them. ---
for program in "$PLONKADE" "$x86"; do
    wine "$(winpath "$build/tests/wine/programs/file_version.exe")" "$(winpath "$program")" 2>/dev/null | tr -d '\r' \
        >"$work/properties.log" || fail "no version record in $program"
    for want in "fixed: $major.$minor.$patch.0 type 1" "FileDescription: Plonkade Screen Saver" \
        "ProductName: Plonkade Screen Saver" "FileVersion: $version" "ProductVersion: $version" \
        "OriginalFilename: plonkade.scr" "CompanyName: Plonkade"; do
        grep -qxF "$want" "$work/properties.log" || fail "$(basename "$program") shows no \"$want\": $(tr '\n' '|' <"$work/properties.log")"
    done
    grep -qE '^manifest: [0-9]+ bytes, dpiAwareness PerMonitorV2, PerMonitor$' "$work/properties.log" ||
        fail "$(basename "$program") carries no manifest with its DPI awareness: $(grep manifest "$work/properties.log")"
    log "$(basename "$program"): $(grep -E '^(fixed|FileDescription|manifest)' "$work/properties.log" | tr '\n' ';')"
done

# --- The 32-bit program runs where Wine has its 32-bit half. ---
if [[ -x /usr/lib/wine/wine ]]; then
    start saver-x86 wine "$(winpath "$x86")" /s
    saver_pid=$last_pid
    wait_window 30 "Screen Saver"
    court_lit_and_moving court-x86 -root -- all
    xdotool key space
    exits_within 15 "$saver_pid"
    (( exit_code == 0 )) || fail "the 32-bit /s exited with $exit_code after a key press, want 0"
else
    log "the 32-bit program is not run: this Wine has no 32-bit half (wine32:i386, which needs the i386 architecture)"
fi

# --- The package: installed quietly, listed for uninstall, run, removed. ---
system32="$WINEPREFIX/drive_c/windows/system32"
readonly UNINSTALL='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
readonly DESKTOP='HKCU\Control Panel\Desktop'
# The uninstall entry whose DisplayName is the saver's, as "reg query" prints it.
uninstall_entry() {
    local key
    key="$(wine reg query "$UNINSTALL" /s 2>/dev/null | tr -d '\r' | awk '
        /^HKEY/ { key = $0 } $1 == "DisplayName" && $0 ~ /REG_SZ +Plonkade Screen Saver$/ { print key; exit }')"
    [[ -n "$key" ]] && wine reg query "$key" 2>/dev/null | tr -d '\r'
}
# msiexec ARGS...: sets msi_status; the log is in msiexec.log.
msiexec_run() {
    timeout 120 wine msiexec "$@" /qn /l*v "$(winpath "$work")\\msiexec.log" >/dev/null 2>&1
    msi_status=$?
}

# The user's own choice of saver, which a plain install and its removal keep.
readonly OTHER='C:\windows\system32\other.scr'
wine reg add "$DESKTOP" /v SCRNSAVE.EXE /d "$OTHER" /f >/dev/null 2>&1
msiexec_run /i "$(winpath "$msi64")"
(( msi_status == 0 )) || fail "msiexec /i exited with $msi_status (see msiexec.log)"
cmp -s "$system32/plonkade.scr" "$PLONKADE" || fail "the package did not put plonkade.scr into the 64-bit system folder"
entry="$(uninstall_entry)"
[[ -n "$entry" ]] || fail "no uninstall entry names Plonkade Screen Saver"
for want in "DisplayVersion +REG_SZ +$major.$minor.$patch" "Publisher +REG_SZ +Plonkade"; do
    grep -qE "^ +$want\$" <<<"$entry" || fail "the uninstall entry has no $want: $(tr '\n' '|' <<<"$entry")"
done
[[ "$(reg_value "$DESKTOP" SCRNSAVE.EXE)" == "$OTHER" ]] || fail "the package chose the screen saver without SETSCREENSAVER=1"
log "installed: $(grep -E 'DisplayName|DisplayVersion|Publisher' <<<"$entry" | awk '{ $2 = ""; print }' | tr -s ' ' | tr '\n' ';')"

start installed wine 'C:\windows\system32\plonkade.scr' /s
saver_pid=$last_pid
wait_window 30 "Screen Saver"
court_lit_and_moving installed -root -- all
xdotool key space
exits_within 15 "$saver_pid"
(( exit_code == 0 )) || fail "the installed /s exited with $exit_code after a key press, want 0"

msiexec_run /x "$(winpath "$msi64")"
(( msi_status == 0 )) || fail "msiexec /x exited with $msi_status (see msiexec.log)"
[[ ! -e "$system32/plonkade.scr" ]] || fail "plonkade.scr is still in the system folder after msiexec /x"
[[ -z "$(uninstall_entry)" ]] || fail "the uninstall entry is still there after msiexec /x"
[[ "$(reg_value "$DESKTOP" SCRNSAVE.EXE)" == "$OTHER" ]] || fail "msiexec /x changed the user's choice of saver"
log "uninstalled: the file and the entry are gone, the user's choice of saver kept"

# --- SETSCREENSAVER=1 makes it the user's saver; removing takes that away. ---
msiexec_run /i "$(winpath "$msi64")" SETSCREENSAVER=1
(( msi_status == 0 )) || fail "msiexec /i SETSCREENSAVER=1 exited with $msi_status (see msiexec.log)"
chosen="$(reg_value "$DESKTOP" SCRNSAVE.EXE)"
[[ "${chosen,,}" == 'c:\windows\system32\plonkade.scr' ]] || fail "SCRNSAVE.EXE is '$chosen' after SETSCREENSAVER=1"
[[ "$(reg_value "$DESKTOP" ScreenSaveActive)" == 1 ]] || fail "ScreenSaveActive is not 1 after SETSCREENSAVER=1"
msiexec_run /x "$(winpath "$msi64")"
(( msi_status == 0 )) || fail "msiexec /x after SETSCREENSAVER=1 exited with $msi_status (see msiexec.log)"
[[ -z "$(reg_value "$DESKTOP" SCRNSAVE.EXE)" && ! -e "$system32/plonkade.scr" ]] ||
    fail "SCRNSAVE.EXE or the file is left after msiexec /x"
log "SETSCREENSAVER=1 chose the saver ($chosen); msiexec /x took it back"

# --- The 32-bit package refuses 64-bit Windows. ---
msiexec_run /i "$(winpath "$msi32")"
(( msi_status != 0 )) || fail "the x86 package installed on 64-bit Windows"
[[ ! -e "$WINEPREFIX/drive_c/windows/syswow64/plonkade.scr" && ! -e "$system32/plonkade.scr" ]] ||
    fail "the refused x86 package left plonkade.scr behind"
log "the x86 package refuses 64-bit Windows (msiexec $msi_status)"
