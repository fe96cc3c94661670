#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests and benchmarks:
# pg-server.sh start|stop|halt|crash|resume|freeze|thaw|promote FOLDER, or
# pg-server.sh standby FOLDER PRIMARY_FOLDER.
# halt stops the server keeping its data, crash stops it at once (it recovers when it starts
# again), resume starts it again (a server that went away); freeze stops its processes where
# they are (a server that hangs, answering nothing) and thaw lets them go on. standby makes a
# streaming standby of the server in PRIMARY_FOLDER (a base backup with -R) and starts it;
# promote makes a standby the primary.
# FOLDER holds the data and the socket; the server listens on no TCP port, only on the socket
# FOLDER/sock/.s.PGSQL.5432, so runs with different folders never collide.
# Prints the superuser's URI on start.
# With KORVANA_PG_TLS_PORT set, it also listens on 127.0.0.1 at that port (the socket's too),
# over TLS only, with a certificate for localhost and 127.0.0.1 signed by an authority of its
# own, made as the README's office section makes one: FOLDER/tls/root.crt is the authority's.
set -euo pipefail
action=${1:?start or stop}
top=${2:?folder}
bin=${KORVANA_PG_BIN:-/usr/lib/postgresql/15/bin}
port=${KORVANA_PG_TLS_PORT:-5432}
listen=
[ -n "${KORVANA_PG_TLS_PORT:-}" ] && listen=127.0.0.1
data=$top/data
sock=$top/sock

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# The postmaster's id and its children's, or nothing.
processes() {
  [ -f "$data/postmaster.pid" ] || return 0
  local pid
  pid=$(head -1 "$data/postmaster.pid")
  kill -0 "$pid" 2>/dev/null || return 0
  echo "$pid" $(ps -o pid= --ppid "$pid")
}

start_server() {
  as_owner "$bin/pg_ctl" -D "$data" -l "$top/server.log" -w -t 30 \
    -o "-k $sock -p $port -c listen_addresses='$listen' -c fsync=off -c max_connections=200" \
    start >/dev/null
}

stop() {
  if [ -f "$data/postmaster.pid" ]; then
    # A frozen server cannot stop.
    for pid in $(processes); do kill -CONT "$pid" 2>/dev/null || true; done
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
    printf 'local all postgres trust\nlocal replication postgres trust\nlocal all all scram-sha-256\n' \
      >"$data/pg_hba.conf"
    if [ -n "$listen" ]; then
      tls=$top/tls
      mkdir -p "$tls"
      openssl req -new -x509 -days 2 -nodes -subj "/CN=Korvana test authority" \
        -keyout "$tls/root.key" -out "$tls/root.crt" 2>/dev/null
      openssl req -new -nodes -subj "/CN=localhost" -keyout "$data/server.key" \
        -out "$tls/server.csr" 2>/dev/null
      printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$tls/server.ext"
      openssl x509 -req -days 2 -in "$tls/server.csr" -CA "$tls/root.crt" -CAkey "$tls/root.key" \
        -CAcreateserial -extfile "$tls/server.ext" -out "$data/server.crt" 2>/dev/null
      chmod 600 "$data/server.key"
      [ "$(id -u)" -eq 0 ] && chown postgres: "$data/server.key" "$data/server.crt"
      printf 'hostssl all all 127.0.0.1/32 scram-sha-256\n' >>"$data/pg_hba.conf"
      printf 'ssl = on\n' >>"$data/postgresql.conf"
    fi
    if ! start_server; then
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
    start_server
    ;;
  standby)
    primary=${3:?the folder of the primary}
    stop
    rm -rf "$top"
    mkdir -p "$data" "$sock"
    chmod 700 "$data"
    [ "$(id -u)" -eq 0 ] && chown -R postgres: "$top"
    if ! as_owner "$bin/pg_basebackup" -D "$data" -R -X stream -c fast -h "$primary/sock" \
      -p "$port" -U postgres >"$top/basebackup.log" 2>&1; then
      echo "pg_basebackup failed; its output:" >&2
      cat "$top/basebackup.log" >&2
      exit 1
    fi
    if ! start_server; then
      echo "The standby did not start; its log:" >&2
      cat "$top/server.log" >&2
      exit 1
    fi
    echo "postgresql://postgres@/postgres?host=$sock&port=$port"
    ;;
  freeze)
    for pid in $(processes); do kill -STOP "$pid"; done
    ;;
  thaw)
    for pid in $(processes); do kill -CONT "$pid"; done
    ;;
  promote)
    as_owner "$bin/pg_ctl" -D "$data" -w -t 30 promote >/dev/null
    ;;
  *)
    echo "usage: $0 start|stop|halt|crash|resume|freeze|thaw|promote FOLDER" >&2
    echo "       $0 standby FOLDER PRIMARY_FOLDER" >&2
    exit 2
    ;;
esac
