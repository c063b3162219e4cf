#!/usr/bin/env bash
# Runs a command on a private Xvfb screen (1920x1080x24) inside its own D-Bus session.
# Each call gets its own display, so GUI tests may run side by side.
set -euo pipefail
dir=$(mktemp -d)
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb_pid=$!
cleanup() { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT
read -r -t 30 num <"$dir/display" || { echo "with-xvfb: Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$num"
export GDK_BACKEND=x11
export NO_AT_BRIDGE=1
# An ASan build: the web processes load our instrumented extension, so they need the sanitizer's
# runtime loaded first, as the test binary has it; they inherit it from the test. (TSan builds
# leave the extension uninstrumented: see src/shell/CMakeLists.txt.)
runtime=$(ldd "$1" 2>/dev/null | awk '$1 ~ /^libasan\.so/ { print $3; exit }' || true)
if [ -n "$runtime" ]; then
  dbus-run-session -- env LD_PRELOAD="$runtime${LD_PRELOAD:+:$LD_PRELOAD}" "$@"
else
  dbus-run-session -- "$@"
fi
