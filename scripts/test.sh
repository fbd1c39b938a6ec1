#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite with ctest.
# Every test starts the servers it needs on loopback and stops them.
#
#   bash scripts/test.sh              the whole suite in build/, then the Windows tests under Wine
#                                     in build-windows/ when scripts/setup-windows.sh has run,
#                                     then the sanitizer job below (what CI runs, .ci/run)
#   bash scripts/test.sh --sanitize   the sanitizer job alone: the client and its tests built with
#                                     AddressSanitizer and UndefinedBehaviorSanitizer in
#                                     build-asan/ (the benchmarks left out), the tests labelled
#                                     unit and gui run there, then the fuzz targets for a
#                                     bounded time each (FUZZ_SECONDS, 60 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
if [ "$(id -u)" = 0 ]; then bash scripts/setup-test.sh; fi

if [ "${1:-}" != --sanitize ]; then
  bash scripts/build.sh
  (cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 900)
  # The Windows build under Wine (label windows): only where scripts/setup-windows.sh has built
  # the cross toolchain (about an hour, never inside this command).
  WIN_CACHE="${WIN_CACHE:-/var/cache/tarveks-windows}"
  if [ -e "$WIN_CACHE/stamps/wineprefix" ]; then
    bash scripts/build-windows.sh
    (cd build-windows && ctest -L windows --output-on-failure --timeout 900)
  else
    echo "Windows tests not run: no cross toolchain in $WIN_CACHE (set it up once with 'bash scripts/setup-windows.sh')."
  fi
fi

# Any error report fails the test that shows it: ASan stops at the first error, UBSan is made to
# (-fno-sanitize-recover), LeakSanitizer fails the process at its exit. The leaks that Qt itself
# leaves are suppressed in tests/sanitizers/lsan.supp, each with the reason.
FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="$FLAGS"
cmake --build build-asan -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:fast_unwind_on_malloc=0
export LSAN_OPTIONS=suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1
# Tests that hold a fixed port carry a lock, so they may run side by side.
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest -j"$(nproc)" --output-on-failure --timeout 900 -L 'unit|gui')
bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
