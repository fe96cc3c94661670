#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests and benchmarks:
# pg-server.sh start|stop|halt|crash|resume FOLDER.
# halt stops the server keeping its data, crash stops it at once (it recovers when it starts
# again), resume starts it again (a server that went away).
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
    if ! as_owner "$bin/pg_ctl" -D "$data" -l "$top/server.log" -w -t 30 \
      -o "-k $sock -p $port -c listen_addresses='$listen' -c fsync=off -c max_connections=200" \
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
      -o "-k $sock -p $port -c listen_addresses='$listen' -c fsync=off -c max_connections=200" \
      start >/dev/null
    ;;
  *)
    echo "usage: $0 start|stop|halt|crash|resume FOLDER" >&2
    exit 2
    ;;
esac
