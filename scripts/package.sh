#!/usr/bin/env bash
# package.sh [FOLDER]: builds the saver and packs it as a Debian package,
# plonkade_<version>_<arch>.deb, into FOLDER (the current folder when not
# given), ready for "apt install ./plonkade_*.deb".
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-.}"
[[ -d "$out" ]] || { echo "plonkade: $out is not a folder" >&2; exit 1; }
out="$(cd "$out" && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
staging="$root/build/package"
rm -rf "$staging"
if ! (cd "$root/build" && cpack -G DEB -B "$staging") >"$root/build/cpack.log" 2>&1; then
    cat "$root/build/cpack.log" >&2
    echo "plonkade: cpack failed" >&2
    exit 1
fi
for deb in "$staging"/*.deb; do
    mv -f "$deb" "$out/"
    echo "plonkade: wrote $out/$(basename "$deb")"
done
