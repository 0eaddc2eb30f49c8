#!/usr/bin/env bash
# build-windows.sh [BUILD_DIR]: cross-compiles the Windows program with
# cmake/windows-clang.cmake into BUILD_DIR (default build-windows/) and
# prints the path of BUILD_DIR/plonkade.scr.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build-windows}"
"$root/scripts/setup.sh"
if [[ ! -f "$dir/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-clang.cmake" >/dev/null
fi
cmake --build "$dir" -- -j"$(nproc)"
echo "$(cd "$dir" && pwd)/plonkade.scr"
