#!/usr/bin/env bash
# Builds the saver and runs it: full screen on the X display when there is
# one, else a bounded run on the offscreen display that writes a capture.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec "$root/build/tools/plonkade-trace/plonkade-trace" --balls 50 --steps 300 --every 100
