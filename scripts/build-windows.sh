#!/usr/bin/env bash
# Cross-builds the client for 64-bit Windows into build-windows/ with the libraries that
# scripts/setup-windows.sh built (run that once first). BUILD_TESTING=OFF builds the program only.
set -euo pipefail
cd "$(dirname "$0")/.."
WIN_CACHE="${WIN_CACHE:-/var/cache/tarveks-windows}"
PREFIX="$WIN_CACHE/prefix"
if [ ! -e "$WIN_CACHE/stamps/wineprefix" ]; then
  echo "The Windows toolchain is not set up in $WIN_CACHE: run 'bash scripts/setup-windows.sh' (as root, once; about an hour)." >&2
  exit 2
fi
t0=$SECONDS
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DWIN_DEPS="$PREFIX" \
  -DQt5_DIR="$PREFIX/lib/cmake/Qt5" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING="${BUILD_TESTING:-ON}" \
  -DWIN_CACHE="$WIN_CACHE" "$@"
cmake --build build-windows -j"$(nproc)"
echo "Windows build in build-windows/ ($((SECONDS - t0)) s)"
