# Shared by the Wine suite's scripts after tests/e2e/lib.sh: a private Xvfb
# and a private 64-bit Wine prefix, booted once per script (a Wine start is
# slow) and torn down with its server on every way out. Fails with one line
# when Wine is missing or does not start.
for tool in wine wineboot wineserver msiexec file; do
    command -v "$tool" >/dev/null || fail "$tool is not installed, so the Windows program cannot be tried (scripts/setup.sh installs it)"
done

start_xvfb
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer, no menu entries or file associations: the
# prefix and a private home are all that a run writes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME="$work/home"
mkdir -p "$HOME" "$WINEPREFIX"
stop_wine() {
    local status=$?
    [[ -d "$WINEPREFIX" ]] && timeout 20 wineserver -k >/dev/null 2>&1
    timeout 20 wineserver -w >/dev/null 2>&1
    (exit $status)
    cleanup
}
trap stop_wine EXIT

wineserver -p >"$work/wineserver.log" 2>&1 || fail "Wine does not start here: wineserver failed (see wineserver.log)"
timeout 180 wineboot -i >"$work/wineboot.log" 2>&1 ||
    fail "Wine does not start here: wineboot -i failed (see wineboot.log)"
timeout 60 wine reg query 'HKCU\Control Panel' >"$work/wine-check.log" 2>&1 ||
    fail "Wine does not start here: it runs no 64-bit program (wine64 missing? see wine-check.log)"
log "Wine prefix ready"

# expect_windows_program FILE KIND OBJDUMP: FILE is a program of that kind
# (as file(1) names it) that needs no DLL beyond the system's.
expect_windows_program() {
    local kind dlls dll
    command -v "$3" >/dev/null || fail "$3 is not installed (scripts/setup.sh installs it)"
    kind="$(file -b "$1")"
    [[ "$kind" == "$2"* ]] || fail "$1 is not a $2: $kind"
    dlls="$("$3" -p "$1" | awk '/DLL Name:/ { print toupper($3) }' | sort | tr '\n' ' ')"
    for dll in $dlls; do
        case "$dll" in
        KERNEL32.DLL | USER32.DLL | GDI32.DLL | ADVAPI32.DLL | DDRAW.DLL | MSVCRT.DLL) ;;
        *) fail "$1 imports $dll (all: $dlls)" ;;
        esac
    done
    log "$(basename "$1") imports $dlls"
}

# winpath PATH: the Windows name of a Linux path.
winpath() { local p; p="$(realpath "$1")"; echo "Z:${p//\//\\}"; }
# reg_value KEY NAME: a registry value's data as "reg query" prints it, or nothing.
reg_value() { wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v n="$2" '$1 == n { $1 = ""; $2 = ""; sub(/^  */, ""); print }'; }
# No process of this prefix runs a program whose command line matches the pattern.
none_running() {
    local p
    for p in $(pgrep -f "$1"); do
        tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && return 1
    done
    return 0
}
