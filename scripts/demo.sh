#!/usr/bin/env bash
# Sets the machine up, builds the demo configuration into build/demo (config/settings.demo.json:
# the stand-in web service on loopback, statements in the PostgreSQL dialect) and runs it on the
# sample office (devtools/demo) until the window is closed or Ctrl+C is pressed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABULEXA_DEMO=ON \
  -DTABULEXA_SETTINGS="$PWD/config/settings.demo.json"
cmake --build build/demo
exec node --import tsx devtools/demo/main.ts build/demo/tabulexa
