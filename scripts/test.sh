#!/usr/bin/env bash
# Builds the normal and the sanitizer build and runs every test in both.
# Tests that need an X server get one from Xvfb when none is set.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
"$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DPLONKADE_SANITIZE=ON
run_ctest() {
    local dir="$1"
    (cd "$dir" && ctest --output-on-failure -j"$(nproc)" --timeout 600)
}
with_x() {
    if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 1280x720x24 -nolisten tcp" "$@"
    fi
}
export -f run_ctest
status=0
echo "== normal build" && with_x bash -c "run_ctest '$root/build'" || status=1
echo "== sanitizer build" && with_x bash -c "run_ctest '$root/build-asan'" || status=1
exit $status
