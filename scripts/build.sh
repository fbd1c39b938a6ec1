#!/usr/bin/env bash
# Configures and builds into build/:
#   bash scripts/build.sh            the client, its tests and benchmarks
#   bash scripts/build.sh --client   the client alone (what the demo starts), no test or benchmark
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --client ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DBUILD_BENCH=OFF
  cmake --build build -j"$(nproc)" --target tarveks-order
else
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DBUILD_BENCH=ON
  cmake --build build -j"$(nproc)"
fi
