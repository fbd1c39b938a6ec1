#!/usr/bin/env bash
# Builds the fuzz targets of the file readers (tests/fuzz/) with clang and libFuzzer in a build
# folder of their own, and runs each for a bounded time from its seed corpus. Usage:
#
#   bash scripts/fuzz.sh [seconds per target, default 60] [build folder, default build-fuzz]
#
# Needs Debian's clang and libclang-rt-14-dev (scripts/setup-test.sh installs them). Inputs the
# fuzzer finds worth keeping go into BUILD/corpus/<target>/, never into the repository; an input
# that crashes a target is written to BUILD/artifacts/ and the script exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
BUILD=${2:-build-fuzz}
case "$BUILD" in /*) ;; *) BUILD="$PWD/$BUILD" ;; esac

mkdir -p "$BUILD"
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_FUZZERS=ON \
  -DBUILD_TESTING=OFF >"$BUILD/configure.log" 2>&1 || { cat "$BUILD/configure.log"; exit 1; }
cmake --build "$BUILD" -j2 --target fuzz_xlsx fuzz_text

mkdir -p "$BUILD/artifacts"
status=0
for target in xlsx text; do
  corpus="$BUILD/corpus/$target"
  mkdir -p "$corpus"
  dict=()
  [ -f "tests/fuzz/$target.dict" ] && dict=(-dict="tests/fuzz/$target.dict")
  echo "== fuzz_$target for ${SECONDS_EACH}s"
  # -rss_limit_mb: the readers' budgets keep a run far below this; -timeout: no input may hang.
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$BUILD/tests/fuzz/fuzz_$target" "$corpus" "tests/fuzz/corpus/$target" "${dict[@]}" \
      -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=1024 -max_len=262144 \
      -artifact_prefix="$BUILD/artifacts/$target-" -print_final_stats=1 2>"$BUILD/fuzz_$target.log"; then
    status=1
    tail -n 60 "$BUILD/fuzz_$target.log"
    echo "fuzz_$target failed: see $BUILD/fuzz_$target.log and $BUILD/artifacts/" >&2
  else
    grep -E "^stat::(number_of_executed_units|peak_rss_mb|new_units_added)" "$BUILD/fuzz_$target.log" || true
  fi
done
exit $status
