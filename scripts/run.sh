#!/usr/bin/env bash
# Sets the machine up, builds the shipped configuration and starts Tabulexa.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTABULEXA_SETTINGS="${TABULEXA_SETTINGS:-$PWD/config/settings.json}"
cmake --build build/release
exec build/release/tabulexa
