#!/usr/bin/env bash
# Builds the normal and the sanitizer build and runs every test in both;
# then builds the Windows program and runs it under Wine.
# Tests labelled x11 need an X server: they get a private Xvfb when no
# display is set, and run one at a time because they grab input.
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

status=0
for dir in "$root/build" "$root/build-asan"; do
    echo "== tests in $(basename "$dir")"
    (cd "$dir" && ctest --output-on-failure -j"$(nproc)" --timeout 600 -LE 'x11|wayland') || status=1
    # Wayland tests each run a private compositor: one at a time too.
    (cd "$dir" && ctest --output-on-failure -j1 --timeout 600 -L wayland) || status=1
    # X11 tests drive real windows on a real server and are timing-sensitive on
    # a loaded machine: one retry, reported in the output when it happens.
    (cd "$dir" && ctest --output-on-failure -j1 --timeout 600 --repeat until-pass:2 -L x11) || status=1
done
# The Windows program under Wine, on an X server of its own.
echo "== the Windows program under Wine"
bash "$root/tests/wine/wine_e2e.sh" "$root/build-windows/plonkade.scr" "$root/build/tools/shotcheck/shotcheck" \
    "$root/build-windows/artifacts" || status=1
exit $status
