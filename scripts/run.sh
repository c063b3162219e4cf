#!/usr/bin/env bash
# Sets the machine up, builds the shipped configuration and starts Tabulexa.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build-shipped.sh
exec build/release/tabulexa
