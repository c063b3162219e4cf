#!/usr/bin/env bash
# Builds the test configuration and runs every benchmark (reported, never asserted).
# Output goes to standard output and to test-artifacts/bench/<name>.txt.
#   make bench                 every benchmark
#   scripts/bench.sh NAME...   only these (e.g. bench_cold_start, embedded, frontend, page, ledger)
# ledger: the statements through node-pg (bench/ledger/main.ts), then the customer road in the
# real program beside the same statements through psqlODBC (bench/ledger/road.e2e.ts), the server
# and the program each on half of the CPUs.
# Each benchmark runs its project side and its floor alternately and prints both; each is stopped
# after BENCH_TIME_LIMIT seconds (default 1800; the ledger 3600), and a failed one says so and why.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
build=build/test
cmake -S . -B "$build" -G Ninja -DTABULEXA_TESTING=ON -DTABULEXA_SETTINGS="$PWD/config/settings.test.json" || exit 1
cmake --build "$build" || exit 1
out=test-artifacts/bench
mkdir -p "$out"

wanted=("$@")
want() { ((${#wanted[@]} == 0)) && return 0; local w; for w in "${wanted[@]}"; do [[ $w == "$1" ]] && return 0; done; return 1; }

failed=0
limit=${BENCH_TIME_LIMIT:-1800}
current=  # the running benchmark's process group (timeout makes one of its own)
trap '[[ -n $current ]] && kill -TERM -- "-$current" 2>/dev/null; echo "(stopped)"; exit 130' INT TERM
report() {  # name command...
  local name=$1; shift
  echo "== $name"
  timeout -k 30 "$limit" "$@" > >(tee "$out/$name.txt") 2>&1 &
  current=$!
  wait "$current"
  local code=$?
  current=
  if ((code == 124 || code == 137)); then echo "($name failed: stopped after $limit s)"; failed=1
  elif ((code != 0)); then echo "($name failed: exit status $code, its output above)"; failed=1; fi
}

# The benchmark executables the build defines now (a removed one may still lie in the build folder).
for name in $(cmake --build "$build" --target help | sed -n 's/^\(bench_[A-Za-z0-9_]*\): .*/\1/p'); do
  exe=$build/bench/$name
  [[ -x $exe && -f $exe ]] || continue
  want "$name" || continue
  case $name in
    bench_odbc) report "$name" env ODBCSYSINI="$PWD/$build/odbc" "$exe" ;;
    bench_acl | bench_embedded) report "$name" "$exe" ;;
    bench_cold_start) report "$name" env TABULEXA_BENCH_KEEP_FRAMES="$PWD/$out" tests/support/with-xvfb.sh "$exe" ;;
    *) report "$name" tests/support/with-xvfb.sh "$exe" ;;  # a private screen for the GUI ones
  esac
done
if [[ -f bench/embedded/served.e2e.ts ]] && want embedded; then
  report embedded-page env TABULEXA_BUILD_DIR="$build" npx vitest run --config bench/vitest.config.ts embedded/
fi
if [[ -f bench/frontend/start.e2e.ts ]] && want frontend; then
  report frontend-bundle npx tsx bench/frontend/bundle.ts
  report frontend-start env TABULEXA_BUILD_DIR="$build" npx vitest run --config bench/vitest.config.ts frontend/
fi
if [[ -f bench/page/vitest.config.ts ]] && want page; then
  report page-road env TABULEXA_BUILD_DIR="$build" npx vitest run --config bench/page/vitest.config.ts
fi
if [[ -f bench/ledger/main.ts ]] && want ledger; then
  limit=${BENCH_TIME_LIMIT:-3600} report ledger npx tsx bench/ledger/main.ts
  # The road's server keeps to half of the CPUs and the program to the other half, as an office's
  # server runs on a machine of its own: else a window's start and the statements compete.
  cpus=$(nproc)
  if ((cpus >= 2)); then
    split=(env PG_CPUS="0-$((cpus / 2 - 1))" taskset -c "$((cpus / 2))-$((cpus - 1))")
  else
    split=()
  fi
  limit=${BENCH_TIME_LIMIT:-3600} report ledger-road "${split[@]}" env TABULEXA_BUILD_DIR="$build" npx vitest run --config bench/ledger/vitest.config.ts
fi
exit $failed
