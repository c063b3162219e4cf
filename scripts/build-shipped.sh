#!/usr/bin/env bash
# Builds the shipped configuration into build/release: a Release build with the installation
# settings of config/settings.json (or the file TABULEXA_SETTINGS names).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTABULEXA_SETTINGS="${TABULEXA_SETTINGS:-$PWD/config/settings.json}"
cmake --build build/release
