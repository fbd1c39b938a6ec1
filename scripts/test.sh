#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite with ctest.
# Every test starts the servers it needs on loopback and stops them.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ]; then bash scripts/setup-test.sh; fi
bash scripts/build.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900
