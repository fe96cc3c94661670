#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests and benchmarks:
# pg-server.sh start|stop|halt|crash|resume FOLDER.
# halt stops the server keeping its data, crash stops it at once (it recovers when it starts
# again), resume starts it again (a server that went away).
# FOLDER holds the data and the socket; the server listens on no TCP port, only on the socket
# FOLDER/sock/.s.PGSQL.5432, so runs with different folders never collide.
# Prints the superuser's URI on start.
set -euo pipefail
action=${1:?start or stop}
top=${2:?folder}
bin=${KORVANA_PG_BIN:-/usr/lib/postgresql/15/bin}
port=5432
data=$top/data
sock=$top/sock

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

stop() {
  if [ -f "$data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
}

case $action in
  start)
    if [ ! -x "$bin/initdb" ]; then
      echo "PostgreSQL 15 is not installed ($bin/initdb is missing): install postgresql-15" >&2
      exit 1
    fi
    stop
    rm -rf "$top"
    mkdir -p "$data" "$sock"
    chmod 700 "$data"
    [ "$(id -u)" -eq 0 ] && chown -R postgres: "$top"
    if ! as_owner "$bin/initdb" -D "$data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 \
      >"$top/initdb.log" 2>&1; then
      echo "initdb failed; its output:" >&2
      cat "$top/initdb.log" >&2
      exit 1
    fi
    # The superuser needs no password; every other role signs in with its password, as an
    # office's server asks of the copies' role and the accounts' roles.
    printf 'local all postgres trust\nlocal all all scram-sha-256\n' >"$data/pg_hba.conf"
    if ! as_owner "$bin/pg_ctl" -D "$data" -l "$top/server.log" -w -t 30 \
      -o "-k $sock -p $port -c listen_addresses='' -c fsync=off -c max_connections=200" \
      start >/dev/null; then
      echo "The test server did not start; its log:" >&2
      cat "$top/server.log" >&2
      exit 1
    fi
    echo "postgresql://postgres@/postgres?host=$sock&port=$port"
    ;;
  stop)
    stop
    rm -rf "$top"
    ;;
  halt)
    as_owner "$bin/pg_ctl" -D "$data" -m fast -w stop >/dev/null
    ;;
  crash)
    as_owner "$bin/pg_ctl" -D "$data" -m immediate -w stop >/dev/null
    ;;
  resume)
    as_owner "$bin/pg_ctl" -D "$data" -l "$top/server.log" -w -t 30 \
      -o "-k $sock -p $port -c listen_addresses='' -c fsync=off -c max_connections=200" \
      start >/dev/null
    ;;
  *)
    echo "usage: $0 start|stop|halt|crash|resume FOLDER" >&2
    exit 2
    ;;
esac
