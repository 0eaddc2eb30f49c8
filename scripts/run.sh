#!/usr/bin/env bash
# Builds the saver and runs it: full screen on the X display when there is
# one (until a key or a mouse move closes it), else a bounded run on the
# offscreen display that writes a picture of the court.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
saver="$root/build/tools/plonkade/plonkade"
if [[ -n "${DISPLAY:-}" ]] && xdpyinfo >/dev/null 2>&1; then
    exec "$saver" /s
fi
capture="$root/build/plonkade-court.png"
rm -f "$capture"
status=0
PLONKADE_DISPLAY="offscreen:${PLONKADE_SIZE:-1280x720x32}" PLONKADE_CLOSE_AFTER=120 \
    PLONKADE_CAPTURE="$capture" "$saver" /s || status=$?
echo "plonkade: no X display, so it ran on the offscreen display (exit code $status)."
echo "plonkade: the last frame is in $capture"
exit $status
