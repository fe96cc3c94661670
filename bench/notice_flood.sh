#!/usr/bin/env bash
# The notice-queue attack, measured: on a throw-away server of its own, a session LISTENs and
# holds a transaction open (so the server's notice queue cannot shrink) while another floods
# NOTIFY until the queue refuses more; meanwhile and after, a write to the store (its notifying
# triggers run) must still commit. Prints the queue's use and each write's outcome over time.
# Usage: bench/notice_flood.sh BUILD_FOLDER. Takes about a minute and up to 8 GB of /tmp.
set -uo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")/.." && pwd)
top=$(mktemp -d /tmp/korvana-flood-XXXXXX)
chmod 711 "$top"
uri=$("$here/scripts/pg-server.sh" start "$top/pg") || exit 1
trap '"$here/scripts/pg-server.sh" stop "$top/pg"; rm -rf "$top"' EXIT
sock="$top/pg/sock"
sql() { psql -X -q -At -h "$sock" -U postgres -d "${DB:-korvana}" -c "$1" 2>&1; }
DB=postgres sql "CREATE ROLE korvana LOGIN PASSWORD 'x'" >/dev/null
DB=postgres sql "CREATE DATABASE korvana" >/dev/null
"$build/tools/korvana-store" init "${uri/\/postgres\?//korvana?}" || exit 1

# The attacker: its own session's setting lets it stay in its transaction past the database's
# default; it never reads, and holds the queue's tail.
mkfifo "$top/attacker"
psql -X -q -h "$sock" -U postgres -d korvana <"$top/attacker" >/dev/null 2>&1 &
holder=$!
exec 3>"$top/attacker"
echo "SET idle_in_transaction_session_timeout = 0; LISTEN flood; BEGIN; SELECT txid_current();" >&3
sleep 1

write() {
  local out
  out=$(sql "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", \"LIDA\") VALUES ('ana@x', 'bia@x', 'teste', 'corpo', 'N')")
  [ -z "$out" ] && echo "write committed" || echo "write FAILED: $out"
}

start=$(date +%s.%N)
elapsed() { echo "$(date +%s.%N) - $start" | bc | xargs printf '%5.1f s'; }
echo "$(elapsed)  queue $(sql 'SELECT pg_notification_queue_usage()'); $(write)"
for round in $(seq 1 400); do
  # About 77 MB of notices a round, each one different (equal ones in a transaction are one).
  out=$(sql "SELECT count(pg_notify('flood', repeat(md5($round::text || '-' || g), 240))) FROM generate_series(1, 10000) g")
  usage=$(sql 'SELECT round(pg_notification_queue_usage()::numeric, 3)')
  if [ $((round % 10)) -eq 0 ] || [[ $out == *ERROR* ]]; then
    echo "$(elapsed)  queue $usage; $(write)"
  fi
  if [[ $out == *ERROR* ]]; then
    echo "$(elapsed)  the flood is refused: ${out//$'\n'/ }"
    break
  fi
done
for i in 1 2 3; do echo "$(elapsed)  queue full; $(write)"; done
# The attacker leaves: the end of its input ends its session.
exec 3>&-
wait "$holder"
# The queue shrinks as its readers move on; a write with a notice makes the server look.
for i in $(seq 1 20); do
  sleep 1
  write >/dev/null
  usage=$(sql 'SELECT round(pg_notification_queue_usage()::numeric, 3)')
  echo "$(elapsed)  attacker gone: queue $usage"
  [ "$usage" = "0.000" ] && break
done
