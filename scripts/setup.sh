#!/usr/bin/env bash
# Idempotent machine setup for Debian 12: system packages, then front-end packages.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config ninja-build git
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  unixodbc unixodbc-dev odbcinst libsqliteodbc odbc-postgresql
  postgresql
  libbrotli-dev brotli
  libcurl4-openssl-dev libsodium-dev nlohmann-json3-dev
  xvfb xauth x11-utils xdotool wmctrl openbox dbus-x11 at-spi2-core
  imagemagick librsvg2-bin
  fonts-dejavu-core fonts-noto-core fonts-roboto-unhinted
  chromium
  nodejs npm
  curl ca-certificates python3
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node may come from outside apt on some images; keep that one.
if command -v node >/dev/null 2>&1; then
  tmp=(); for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || tmp+=("$p"); done; missing=("${tmp[@]}")
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""; [[ $(id -u) -eq 0 ]] || SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Front-end packages, pinned by the committed lockfile.
if [[ -f package-lock.json ]]; then
  stamp=node_modules/.setup-stamp
  if [[ ! -f $stamp || package-lock.json -nt $stamp ]]; then
    npm ci --no-audit --no-fund
    touch "$stamp"
  fi
fi
echo "setup: done"
