#!/usr/bin/env bash
# Sets the machine up, builds the test configuration and runs every suite under ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/test -G Ninja -DTABULEXA_TESTING=ON \
  -DTABULEXA_SETTINGS="$PWD/config/settings.test.json"
cmake --build build/test
mkdir -p test-artifacts
ctest --test-dir build/test --output-on-failure -j "$(nproc)" "$@"
