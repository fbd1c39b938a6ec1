#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite with ctest.
# Every test starts the servers it needs on loopback and stops them.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ]; then bash scripts/setup-test.sh; fi
bash scripts/build.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900

# The Windows build under Wine (label windows): only where scripts/setup-windows.sh has built the
# cross toolchain (about an hour, never inside this command).
cd ..
WIN_CACHE="${WIN_CACHE:-/var/cache/tarveks-windows}"
if [ -e "$WIN_CACHE/stamps/wineprefix" ]; then
  bash scripts/build-windows.sh
  (cd build-windows && ctest -L windows --output-on-failure --timeout 900)
else
  echo "Windows tests not run: no cross toolchain in $WIN_CACHE (set it up once with 'bash scripts/setup-windows.sh')."
fi
