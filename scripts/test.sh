#!/usr/bin/env bash
# Builds the normal and the sanitizer build and runs every test in both;
# then builds the Windows program and runs it under Wine.
# Tests labelled x11 need an X server: they get a private Xvfb when no
# display is set, and run one at a time because they grab input; those
# labelled wayland start a compositor each and run one at a time too.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
"$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DPLONKADE_SANITIZE=ON
"$root/scripts/build-windows.sh" "$root/build-windows" >/dev/null

xvfb_pid=""
cleanup() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [[ -z "${DISPLAY:-}" ]] || ! xdpyinfo >/dev/null 2>&1; then
    for n in $(seq 90 130); do
        [[ -e "/tmp/.X11-unix/X$n" || -e "/tmp/.X$n-lock" ]] && continue
        Xvfb ":$n" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        export DISPLAY=":$n"
        for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
        break
    done
fi

# run_serial DIR LABEL: the tests of the label (x11: real windows on the X
# server; wayland: a compositor each), one at a time. One that fails is run
# once more; every retry is named in the output and in the summary at the
# end, so a test that needs it is seen.
retried=()
run_serial() {
    local dir="$1" label="$2" name
    (cd "$dir" && ctest --output-on-failure -j1 --timeout 600 -L "$label") && return 0
    mapfile -t failed < <(sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null)
    (( ${#failed[@]} > 0 )) || return 1
    for name in "${failed[@]}"; do
        echo "== RETRY in $(basename "$dir"): $name failed; running it once more"
        retried+=("$(basename "$dir"): $name")
    done
    (cd "$dir" && ctest --output-on-failure -j1 --timeout 600 --rerun-failed)
}

status=0
for dir in "$root/build" "$root/build-asan"; do
    echo "== tests in $(basename "$dir")"
    (cd "$dir" && ctest --output-on-failure -j"$(nproc)" --timeout 600 -LE 'x11|wayland') || status=1
    run_serial "$dir" x11 || status=1
    # Each runs a private compositor: one at a time too.
    run_serial "$dir" wayland || status=1
done
# A machine with a GPU runs the hardware device by default; llvmpipe
# accepted as hardware stands in for one.
echo "== tests in build again with PLONKADE_GL=on (llvmpipe standing in for a GPU), but x11 and wayland"
(cd "$root/build" && PLONKADE_GL=on ctest --output-on-failure -j"$(nproc)" --timeout 600 -LE 'x11|wayland') || status=1
# The Windows program under Wine, on an X server of its own.
echo "== the Windows program under Wine"
bash "$root/tests/wine/wine_e2e.sh" "$root/build-windows/plonkade.scr" "$root/build/tools/shotcheck/shotcheck" \
    "$root/build-windows/artifacts" || status=1
bash "$root/tests/wine/wine_install.sh" "$root/build-windows" "$root/build/tools/shotcheck/shotcheck" "$root/build-windows/artifacts" || status=1
bash "$root/tests/wine/wine_preview.sh" "$root/build-windows" "$root/build/tools/shotcheck/shotcheck" "$root/build-windows/artifacts" || status=1
if (( ${#retried[@]} > 0 )); then
    echo "== tests that needed their retry (a defect to mend):"
    printf '   %s\n' "${retried[@]}"
fi
exit $status
