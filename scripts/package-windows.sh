#!/usr/bin/env bash
# package-windows.sh [FOLDER]: builds the Windows programs and packs each as
# a Windows Installer package into FOLDER (the current folder when not
# given): plonkade-<version>-x64.msi for 64-bit Windows and
# plonkade-<version>-x86.msi for 32-bit Windows ("msiexec /i" installs,
# "msiexec /x" or Settings' Apps list removes).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-.}"
[[ -d "$out" ]] || { echo "plonkade: $out is not a folder" >&2; exit 1; }
out="$(cd "$out" && pwd)"
"$root/scripts/build-windows.sh" "$root/build-windows" >/dev/null
for dir in "$root/build-windows" "$root/build-windows/x86"; do
    cmake --build "$dir" --target msi >/dev/null
    for msi in "$dir"/plonkade-*.msi; do
        cp -f "$msi" "$out/"
        echo "plonkade: wrote $out/$(basename "$msi")"
    done
done
