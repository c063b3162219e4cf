#!/usr/bin/env bash
# Builds the test configuration and runs a day at the office in the real program (tests/soak):
# descriptors, threads and PSS of the program and its WebKit processes, read round by round.
#   make soak            the whole day (300 customer pages)
#   make soak SHORT=1    its short form (40 customer pages, a few minutes; ctest lists it as `soak`)
# Prints its figures; exits non-zero when a bound is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=build/test
cmake -S . -B "$build" -G Ninja -DTABULEXA_TESTING=ON -DTABULEXA_SETTINGS="$PWD/config/settings.test.json"
cmake --build "$build"
mkdir -p test-artifacts
args=()
[[ -n ${SHORT:-} && ${SHORT:-0} != 0 ]] && args+=(--short)
TABULEXA_BUILD_DIR=$build exec npx tsx tests/soak/day.ts "${args[@]}"
