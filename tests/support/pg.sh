#!/usr/bin/env bash
# A private PostgreSQL server on loopback, for tests.
#
#   tests/support/pg.sh start [DIR]   initialise a cluster in DIR (a new temporary directory when
#                                     omitted), start it on a free port of 127.0.0.1 and print
#                                     KEY=VALUE lines, ready for `eval`:
#                                       PG_DIR      the directory (pass it to stop/psql)
#                                       PGHOST      127.0.0.1
#                                       PGPORT      the port
#                                       PGUSER      tabulexa   (password login over TCP, scram-sha-256)
#                                       PGPASSWORD  tabulexa
#                                       PGDATABASE  tabulexa   (owned by PGUSER)
#   tests/support/pg.sh psql DIR ARGS...   run psql as the superuser "postgres" over the server's
#                                     Unix socket in DIR (no password), e.g. `-c "select 1"`
#   tests/support/pg.sh stop DIR      stop the server and delete DIR
#
# Example:  eval "$(tests/support/pg.sh start)"; ...; tests/support/pg.sh stop "$PG_DIR"
# PG_CPUS (a taskset list, e.g. 0-3) keeps the server to those CPUs.
# initdb refuses to run as root, so as root the server runs as the `postgres` user.
# Only loopback TCP and a socket inside DIR are used; nothing system-wide is touched.
set -euo pipefail

PG_BIN=${PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)}
[[ -x "$PG_BIN/initdb" ]] || { echo "pg.sh: PostgreSQL server binaries not found (apt package postgresql)" >&2; exit 2; }

as_owner() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

cmd=${1:-}; shift || true
case "$cmd" in
  start)
    dir=${1:-}
    if [[ -z "$dir" ]]; then dir=$(mktemp -d /tmp/tabulexa-pg.XXXXXX); fi
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    chmod 755 "$dir"
    if [[ $(id -u) -eq 0 ]]; then chown postgres: "$dir"; fi
    if [[ ! -f "$dir/data/PG_VERSION" ]]; then
      pwfile="$dir/pw"
      echo postgres > "$pwfile"
      [[ $(id -u) -eq 0 ]] && chown postgres: "$pwfile"
      as_owner "$PG_BIN/initdb" -D "$dir/data" -U postgres --pwfile="$pwfile" \
        --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log" >&2; exit 1; }
      rm -f "$pwfile"
    fi
    started=""
    for _ in 1 2 3 4 5; do
      port=$(free_port)
      if as_owner ${PG_CPUS:+taskset -c "$PG_CPUS"} "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
           -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null 2>&1; then
        started=1; break
      fi
    done
    [[ -n "$started" ]] || { cat "$dir/server.log" >&2 || true; exit 1; }
    echo "$port" > "$dir/port"
    as_owner "$PG_BIN/psql" -h "$dir" -p "$port" -U postgres -d postgres -qAt -v ON_ERROR_STOP=1 >/dev/null <<SQL
DO \$\$ BEGIN
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'tabulexa') THEN
    CREATE ROLE tabulexa LOGIN PASSWORD 'tabulexa';
  END IF;
END \$\$;
SELECT 'CREATE DATABASE tabulexa OWNER tabulexa'
  WHERE NOT EXISTS (SELECT FROM pg_database WHERE datname = 'tabulexa') \gexec
SQL
    printf 'PG_DIR=%s\nPGHOST=127.0.0.1\nPGPORT=%s\nPGUSER=tabulexa\nPGPASSWORD=tabulexa\nPGDATABASE=tabulexa\n' "$dir" "$port"
    ;;
  psql)
    dir=${1:?usage: pg.sh psql DIR ARGS...}; shift
    port=$(cat "$dir/port")
    as_owner "$PG_BIN/psql" -h "$dir" -p "$port" -U postgres -d "${PG_PSQL_DB:-tabulexa}" -qAt -v ON_ERROR_STOP=1 "$@"
    ;;
  stop)
    dir=${1:?usage: pg.sh stop DIR}
    if [[ -f "$dir/data/PG_VERSION" ]]; then
      as_owner "$PG_BIN/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
  *)
    sed -n '2,20p' "$0" >&2; exit 2 ;;
esac
