#!/usr/bin/env bash
# build-windows.sh [BUILD_DIR]: cross-compiles the Windows program with
# cmake/windows-clang.cmake into BUILD_DIR (default build-windows/): the
# 64-bit plonkade.scr there, and the 32-bit one, built in BUILD_DIR/x86,
# beside it as plonkade-x86.scr. Prints the paths of both.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build-windows}"
"$root/scripts/setup.sh"
# build ARCH DIR
build() {
    if [[ ! -f "$2/CMakeCache.txt" ]]; then
        cmake -S "$root" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLONKADE_WINDOWS_ARCH="$1" \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-clang.cmake" >/dev/null
    fi
    cmake --build "$2" -- -j"$(nproc)"
}
build x86_64 "$dir"
build i686 "$dir/x86"
cp "$dir/x86/plonkade-x86.scr" "$dir/plonkade-x86.scr"
dir="$(cd "$dir" && pwd)"
echo "$dir/plonkade.scr"
echo "$dir/plonkade-x86.scr"
