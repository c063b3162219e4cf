#!/usr/bin/env bash
# Sets the machine up, builds the test configuration and runs every suite under ctest.
# SANITIZE=address (ASan and UBSan) or SANITIZE=thread (TSan): the test configuration is built
# with that sanitizer in build/asan or build/tsan and the native suites, GUI suites included,
# run under it; the known reports from outside our code are in tests/sanitizers/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
sanitize="${SANITIZE:-}"
case "$sanitize" in
  "") build=build/test ;;
  address) build=build/asan ;;
  thread) build=build/tsan ;;
  *) echo "SANITIZE is \"$sanitize\": use address or thread" >&2; exit 2 ;;
esac
cmake -S . -B "$build" -G Ninja -DTABULEXA_TESTING=ON -DTABULEXA_SANITIZE="$sanitize" \
  -DTABULEXA_SETTINGS="$PWD/config/settings.test.json"
cmake --build "$build"
mkdir -p test-artifacts
if [ -z "$sanitize" ]; then
  exec ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
fi
supp="$PWD/tests/sanitizers"
# The GUI suites' children (the web and network processes, the window manager, X tools) run with
# the runtime preloaded; leaks and races are reported for our own programs only, each named in
# this folder.
own="$PWD/$build/own-programs"
rm -rf "$own" && mkdir -p "$own"
if [ "$sanitize" = address ]; then checked=detect_leaks=1; else checked=report_bugs=1; fi
find "$build" -type f -perm -u+x ! -name '*.so' ! -name '*.sh' -exec sh -c \
  'c=$1; shift; for f; do if [ "$(head -c 4 "$f" | tail -c 3)" = ELF ]; then echo "$c" > "$0/${f##*/}"; fi; done' "$own" "$checked" {} +
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:check_initialization_order=1:strict_init_order=1:include_if_exists=$own/%b"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="report_bugs=0:suppressions=$supp/tsan.supp:second_deadlock_stack=1:print_suppressions=0:include_if_exists=$own/%b"
# The soak's bounds are the program's own memory, which a sanitizer's runtime changes.
exec ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -E '^(e2e|frontend-unit|soak)$' "$@"
